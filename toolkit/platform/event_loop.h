// The one event loop: sleeps in a single poll() on the window system's connection and on every
// registered source (the desktop portal's bus, the accessibility bridge's GLib context), with no timer while
// idle, and hands each source what woke it.
//
// Supports: any number of sources, each adding its descriptors and the longest wait it allows
// before every sleep; window-system events that Xlib has already queued (the loop does not sleep
// over them); a source that disconnects (it simply adds no descriptor). On macOS the window system
// wait is GLFW's own, bounded by the sources' waits.
// Does not: run threads, read or write any descriptor itself (sources do, without blocking), or
// dispatch window events (glfwPollEvents does, before and after each sleep).
#pragma once

#include "base/poll_source.h"

#include <vector>

namespace toolkit {

// One thing the loop waits on (base/poll_source.h).
using LoopSource = base::PollSource;

class EventLoop {
public:
    // Registers `source` until remove(); the loop does not own it.
    void add(LoopSource& source);
    void remove(LoopSource& source);

    // Sleeps until the window system or a source has something, or a source's wait runs out, then
    // dispatches every source. Returns at once when window events are already queued.
    void sleep();
    // Dispatches the sources whose descriptors are ready now, without sleeping.
    void poll();

private:
    // One poll() of at most `timeoutMs` over the sources (and the window system when `withWindow`).
    void wait(int timeoutMs, bool withWindow);

    std::vector<LoopSource*> sources_;
    std::vector<pollfd> fds_;
    std::vector<std::size_t> ends_;
};

// The window system's side of a sleep (event_wait_<platform>): whether events are queued already,
// the descriptor to poll (-1: none), and, where there is no descriptor, GLFW's own wait bounded
// by `timeoutMs` (false when there is no window to wait on).
bool windowEventsQueued();
int windowConnection();
bool waitForWindowEvents(int timeoutMs);

}  // namespace toolkit
