// For looking at the window: the launcher's window over the catalogue in the working directory,
// built as start-up builds it, in the palette named on the command line ("light" or "dark").
// Not a test; screenshots of both palettes are taken with it under Xvfb.
#include "catalogue/catalogue.h"
#include "toolkit/platform/application.h"
#include "toolkit/widgets/containers.h"
#include "window/activity_log.h"
#include "window/project_rows.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool dark = !(argc > 1 && std::strcmp(argv[1], "light") == 0);
    base::Result<std::unique_ptr<toolkit::Application>> app = toolkit::Application::create();
    if (!app) {
        std::fprintf(stderr, "window_look: %s\n", app.error().message.c_str());
        return 1;
    }
    base::Result<toolkit::Window*> made = (*app)->newWindow("Zarvik Project Launcher");
    if (!made) {
        std::fprintf(stderr, "window_look: %s\n", made.error().message.c_str());
        return 1;
    }
    toolkit::Window* window = *made;
    window->setDark(dark);
    catalogue::LoadResult loaded = catalogue::loadProjects();
    auto logText = launcher::makeLogText();
    auto projectList = std::make_shared<toolkit::ListView>();
    launcher::refreshProjects(*projectList, loaded ? *loaded : std::vector<catalogue::Project>(), launcher::makeLogMessage(logText));
    window->setContent(std::make_shared<toolkit::Border>(
        logText, std::make_shared<toolkit::VScroll>(projectList)));
    window->show();
    (*app)->run();
    return 0;
}
