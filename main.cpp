// Zarvik Project Launcher: one window listing the projects of "projects.json" in the working
// directory, each with "Generate", "Start" and "X" buttons whose presses fill the activity log.
#include "catalogue/catalogue.h"
#include "toolkit/application.h"
#include "toolkit/containers.h"
#include "window/activity_log.h"
#include "window/project_rows.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main() {
    // Create the application and its window. Without a display or OpenGL there is nothing to show.
    toolkit::Made<toolkit::Application> app = toolkit::Application::create();
    if (!app.value) {
        std::fprintf(stderr, "launcher: %s\n", app.error.c_str());
        return 1;
    }
    toolkit::Application& myApp = *app.value;
    std::string windowError;
    toolkit::Window* myWindow = myApp.newWindow("Zarvik Project Launcher", windowError);
    if (!myWindow) {
        std::fprintf(stderr, "launcher: %s\n", windowError.c_str());
        return 1;
    }
    myWindow->resize(ImVec2(800, 600));

    // Load the catalogue; on failure say so once and go on with no projects.
    catalogue::LoadResult loaded = catalogue::loadProjects();
    if (loaded.error) {
        std::fputs("Error while loading projects\n", stdout);
        std::fflush(stdout);
    }
    const std::vector<catalogue::Project> projects = std::move(loaded.projects);

    // Build the activity log and the operation that writes to it.
    std::shared_ptr<toolkit::TextArea> logText = window::makeLogText();
    window::LogFunction logMessage = window::makeLogMessage(logText);

    // Build the project list, one row per project.
    auto projectList = std::make_shared<toolkit::VBox>();
    window::refreshProjects(*projectList, projects, logMessage);

    // Arrange the window: the scrolling list in the centre, the log along the bottom.
    auto scrollContainer = std::make_shared<toolkit::VScroll>(projectList);
    auto mainContainer = std::make_shared<toolkit::Border>(logText, scrollContainer);
    myWindow->setContent(mainContainer);

    // Show the window and run until it is closed.
    myWindow->show();
    myApp.run();
    return 0;
}
