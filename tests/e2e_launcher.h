// The launcher process of the end-to-end tests: the real launcher binary in a working directory
// of its own, on an XServer or with no DISPLAY at all (for its start-up failure), its window, its
// resident and peak memory (VmRSS, VmHWM), the close request a title bar's close button sends,
// its exit, and waiting until it has gone to sleep. In sanitizer builds it runs with a renderer
// that does not deadlock the sanitizer. It is killed on destruction.
#pragma once

#include "e2e_xserver.h"
#include "sanitizer_build.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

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

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

}  // namespace e2e
