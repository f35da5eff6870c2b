// Support for tests that run the real launcher binary: a private Xvfb server, the launcher in a
// working directory of its own, its window as the X server sees it, its memory, the close request a
// title bar's close button sends, and its exit.
//
// Supports:
//  - one Xvfb per XServer, numbered by the server itself (-displayfd), never DISPLAY from outside;
//  - finding the launcher's mapped top-level window by its process id and title;
//  - reading back screen pixels, and running X tools (xdotool) against the server;
//  - resident and peak memory of the launcher (VmRSS, VmHWM);
//  - the launcher started with no DISPLAY at all, for its start-up failure;
//  - sanitizer builds: longer time bounds, and a renderer that does not deadlock the sanitizer;
//  - one whole run (Run): a fresh working directory, the server, the launcher, its window, and a
//    close that checks the exit status and the sanitizers' reports;
//  - waiting until the launcher has gone to sleep.
// Does not:
//  - leave anything running: the launcher is killed and the server stopped on destruction;
//  - run a window manager (windows sit where they ask to, at their requested size).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

struct _XDisplay;

#include "sanitizer_build.h"

namespace e2e {

// The launcher's window title.
inline constexpr const char* kTitle = "Zarvik Project Launcher";

using test_build::sanitizerBuild;
using test_build::slowdown;

// Context switches of every thread of `pid` so far (voluntary and not): each wake-up of a sleeping
// thread counts at least one.
long contextSwitches(pid_t pid);

// Waits until no thread of `pid` has had a context switch for `quiet`; false when that has not
// happened within `timeout` (or the process is gone).
bool waitUntilIdle(pid_t pid, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

// The first sanitizer report (AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer) in
// `errors`, a launcher's standard error, from its line to the end; empty when there is none.
std::string sanitizerReport(const std::string& errors);

// A private Xvfb server with one 1280x1024x24 screen, stopped on destruction.
class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts the server and connects to it; false, with `error` set, when it does not come up.
    bool start(std::string& error);
    // Stops the server and waits for it; nothing when it is not running.
    void stop();

    // The server's display name, such as ":3".
    const std::string& display() const { return display_; }

    // Runs a shell command with DISPLAY set to this server and returns its standard output.
    std::string run(const std::string& command) const;

    // The id of a viewable top-level window of process `pid` titled `title`; 0 when there is none.
    unsigned long findWindow(pid_t pid, const std::string& title) const;

    // The screen's pixels in the given rectangle as RGB bytes, row by row; empty on failure.
    std::string grab(int x, int y, int width, int height) const;

private:
    pid_t pid_ = -1;
    std::string display_;
    _XDisplay* connection_ = nullptr;
};

// One run at a time of the launcher binary of this build, killed on destruction if it is still
// running.
class Launcher {
public:
    Launcher() = default;
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Runs `binary` instead of this build's launcher from the next start on (its OpenGL twin).
    void setBinary(std::string binary) { binary_ = std::move(binary); }

    // Starts the launcher on `server` in working directory `dir`, its standard output and error
    // going to `outputs`.stdout and `outputs`.stderr; false, with `error` set, on failure.
    bool start(const XServer& server, const std::filesystem::path& dir,
               const std::filesystem::path& outputs, std::string& error);

    // Starts the launcher as start() does but with DISPLAY removed from its environment, as on a
    // machine without a display server; there is then no window to wait for or to close.
    bool startWithoutDisplay(const std::filesystem::path& dir, const std::filesystem::path& outputs,
                             std::string& error);

    // Whether start() starts it as a person does: with the machine's renderer (llvmpipe here) and,
    // in the sanitizer build, the launcher's own defaults, rather than a renderer without a JIT
    // and the full allocation stacks and leak check the tests hold it to.
    bool byHand = false;

    // The launcher's viewable window once it appears; 0 if it does not within `timeout`, the
    // process ends first, or it was started without a display.
    unsigned long waitForWindow(std::chrono::milliseconds timeout);

    // Whether the process has not ended yet.
    bool running();

    // Resident and peak resident memory in KiB, from /proc; nullopt once the process is gone.
    struct Memory { long residentKiB = 0; long peakKiB = 0; };
    std::optional<Memory> memory() const;

    // Sends the close request (WM_DELETE_WINDOW) to `window` with the send_close helper; false
    // when it fails or the launcher was started without a display.
    bool requestClose(unsigned long window);

    // The exit status (128 + signal for a signal) once the process ends within `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);

    // Kills the process if it is still running, and reaps it.
    void kill();

    // What the launcher wrote to standard output and to standard error so far.
    std::string output() const;
    std::string errors() const;

    pid_t pid() const { return pid_; }

private:
    // Forks and runs the launcher in `dir`, with DISPLAY set to `display`, or unset when null.
    bool spawn(const std::string* display, const std::filesystem::path& dir,
               const std::filesystem::path& outputs, std::string& error);

    std::string binary_;  // empty: this build's launcher
    const XServer* server_ = nullptr;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path outputs_;
};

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

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

}  // namespace e2e
