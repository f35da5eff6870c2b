// Zarvik Project Launcher: one window listing the projects of "projects.json" in the working
// directory, each with "Generate", "Start" and "X" buttons whose presses fill the activity log.
#include "catalogue/catalogue.h"
#include "toolkit/access/bridge.h"
#include "toolkit/platform/application.h"
#include "toolkit/platform/process.h"
#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/list_view.h"
#include "window/activity_log.h"
#include "window/app_icon.h"
#include "window/project_rows.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main() {
    // Process policy, chosen here before the toolkit starts any thread: one malloc arena, and free
    // heap given back after start-up's large temporary allocations (toolkit/platform/process.h);
    // the accessibility libraries' warnings stay off standard error.
    toolkit::configureProcess({.oneMallocArena = true, .returnFreedMemory = true});
    toolkit::access::silencePlatformLogs();

    // Create the application and its window. Without a display (or, where the window draws with
    // OpenGL, an OpenGL 2.1 context) there is nothing to show.
    base::Result<std::unique_ptr<toolkit::Application>> app = toolkit::Application::create();
    if (!app) {
        std::fprintf(stderr, "launcher: %s\n", app.error().message.c_str());
        return 1;
    }
    toolkit::Application& myApp = **app;
    base::Result<toolkit::Window*> window =
        myApp.newWindow("Zarvik Project Launcher", {"zarvik-launcher", "org.zarvik.ProjectLauncher"});
    if (!window) {
        std::fprintf(stderr, "launcher: %s\n", window.error().message.c_str());
        return 1;
    }
    toolkit::Window* myWindow = *window;
    myWindow->resize(ImVec2(800, 600));
    myWindow->setIcon(launcher::applicationIcon());

    // Load the catalogue; on failure say so once and go on with no projects.
    catalogue::LoadResult loaded = catalogue::loadProjects();
    if (!loaded) {
        std::fputs("Error while loading projects\n", stdout);
        std::fflush(stdout);
    }
    const std::vector<catalogue::Project> projects = loaded ? std::move(loaded).value() : std::vector<catalogue::Project>();

    // Build the activity log and the operation that writes to it.
    std::shared_ptr<toolkit::TextArea> logText = launcher::makeLogText();
    launcher::LogFunction logMessage = launcher::makeLogMessage(logText);

    // Build the project list, one row per project.
    auto projectList = std::make_shared<toolkit::ListView>();
    launcher::refreshProjects(*projectList, projects, logMessage);
    // What loading the icons freed (the batch's listing, paths and buffer) goes back to the
    // system now rather than staying resident as free heap below the rows.
    toolkit::returnFreedMemory();

    // Arrange the window: the scrolling list in the centre, the log along the bottom.
    auto scrollContainer = std::make_shared<toolkit::VScroll>(projectList);
    auto mainContainer = std::make_shared<toolkit::Border>(logText, scrollContainer);
    myWindow->setContent(mainContainer);

    // Show the window and run until it is closed.
    myWindow->show();
    myApp.run();
    return 0;
}
