// What the end-to-end tests include, for tests that run the real launcher binary: the private X
// server (e2e_xserver.h), the launcher process (e2e_launcher.h), the sanitizers' reports
// (e2e_sanitizer.h); and one whole run (Run): a fresh working directory, the server, the launcher,
// its window, and a close that checks the exit status and the sanitizers' reports.
// Does not leave anything running: the launcher is killed and the server stopped on destruction.
#pragma once

#include "e2e_launcher.h"
#include "e2e_sanitizer.h"
#include "e2e_xserver.h"

#include <filesystem>
#include <string>

namespace e2e {

// One end-to-end run: a working directory of its own, a private server, and the launcher on it.
// It may be started again after close().
class Run {
public:
    // Makes <temp>/<name>.<this process's id>, emptied first, with `work` inside.
    explicit Run(const std::string& name);
    // Kills the launcher, stops the server and removes the directory.
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Starts the server, at content scale `scale` (through Xft.dpi), then the launcher on it in
    // `work`; its window once it shows (also kept in `window`), or 0 with `error` saying why.
    unsigned long start(std::string& error, int scale = 1);

    // Sends the close request to the window and waits for the launcher to end, then stops the
    // server. What went wrong (the request failed, no exit in time, a status other than 0, a
    // sanitizer report); empty when the launcher ended cleanly or never showed a window.
    std::string close();

    const std::filesystem::path root, work;
    XServer x;
    Launcher launcher;
    unsigned long window = 0;
};

}  // namespace e2e
