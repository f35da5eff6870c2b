// One end-to-end run: its working directory, its server and its launcher, and a checked close.
#include "e2e_support.h"

#include <unistd.h>

#include <fstream>

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- Run

Run::Run(const std::string& name)
    : root(fs::temp_directory_path() / (name + "." + std::to_string(getpid()))), work(root / "work") {
    // Failures are not reported here; without `work` the launcher's child fails its chdir() and
    // exits with 126.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(work, ignored);
}

Run::~Run() {
    // The launcher goes first, while its display still exists, and the directory last, because the
    // launcher works in it and writes its output there.
    launcher.kill();
    x.stop();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

unsigned long Run::start(std::string& error, int scale) {
    window = 0;
    if (!x.start(error)) return 0;
    if (scale != 1) {
        // The temporary stream closes at the end of the statement, so the file is complete when
        // xrdb reads it. Scale 2 writes 192. The merge comes before the launcher starts, so the
        // setting is there from its first look.
        std::ofstream(root / "resources") << "Xft.dpi: " << 96 * scale << "\n";
        x.run("xrdb -nocpp -merge " + (root / "resources").string());
    }
    if (!launcher.start(x, work, root / "launcher", error)) return 0;
    window = launcher.waitForWindow(10s * slowdown());
    if (!window) error = "no window; standard error:\n" + launcher.errors();
    return window;
}

std::string Run::close() {
    std::string problem;
    if (window && launcher.running()) {
        if (!launcher.requestClose(window)) problem = "the close request could not be sent\n";
        const std::optional<int> status = launcher.waitExit(10s * slowdown());
        if (!status) problem += "still running after the close request\n";
        else if (*status != 0) problem += "exit status " + std::to_string(*status) + "\n";
        // The report is read after the wait because the leak check writes its findings at exit.
        problem += sanitizerReport(launcher.errors());
        if (!problem.empty()) problem += "standard error:\n" + launcher.errors();
    }
    launcher.kill();
    x.stop();
    window = 0;
    return problem;
}

}  // namespace e2e
