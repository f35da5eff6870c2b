// For looking at the window: the launcher's window over the catalogue in the working directory,
// built as start-up builds it, in the palette named on the command line ("light" or "dark").
// Not a test; screenshots of both palettes are taken with it under Xvfb.
#include "catalogue/catalogue.h"
#include "toolkit/application.h"
#include "toolkit/containers.h"
#include "window/activity_log.h"
#include "window/project_rows.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool dark = !(argc > 1 && std::strcmp(argv[1], "light") == 0);
    toolkit::Made<toolkit::Application> app = toolkit::Application::create();
    if (!app.value) {
        std::fprintf(stderr, "window_look: %s\n", app.error.c_str());
        return 1;
    }
    std::string error;
    toolkit::Window* window = app.value->newWindow("Zarvik Project Launcher", error);
    if (!window) {
        std::fprintf(stderr, "window_look: %s\n", error.c_str());
        return 1;
    }
    window->setDark(dark);
    catalogue::LoadResult loaded = catalogue::loadProjects();
    auto logText = window::makeLogText();
    auto projectList = std::make_shared<toolkit::VBox>();
    window::refreshProjects(*projectList, loaded.projects, window::makeLogMessage(logText));
    window->setContent(std::make_shared<toolkit::Border>(
        logText, std::make_shared<toolkit::VScroll>(projectList)));
    window->show();
    app.value->run();
    return 0;
}
