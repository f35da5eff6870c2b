// The private X server of the end-to-end tests: one Xvfb per XServer with one 1280x1024x24
// screen, numbered by the server itself (-displayfd), never DISPLAY from outside; the launcher's
// top-level window found by its process id and title; screen pixels read back; X tools (xdotool)
// run against it. No window manager runs: windows sit where they ask to, at their requested size.
#pragma once

#include <sys/types.h>

#include <string>

struct _XDisplay;

namespace e2e {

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

}  // namespace e2e
