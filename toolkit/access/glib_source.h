// GLib's default main context as one source of the toolkit's event loop: its descriptors join the
// loop's poll() and its earliest timeout bounds the loop's wait, so the loop sleeps until a client
// writes or a GLib timer is due, with no polling timer of its own.
//
// Supports: any GLib sources on the default main context (the AT-SPI bridge's D-Bus connections,
// its timers); dispatching for at most a few milliseconds per turn of the loop, so a flood of
// requests is served between frames and input instead of before them; within that, a moment's
// wait for a client's next request once one is answered, so that a client asking one thing at a
// time is answered at the rate it asks, not at one answer per turn of the loop.
// Does not: run GLib's main context from another thread, or dispatch while the loop is not running
// a turn (handlers never run in the middle of a frame).
#pragma once

#include "toolkit/access/bridge.h"

#include <chrono>

typedef struct _GMainContext GMainContext;
typedef struct _GPollFD GPollFD;

namespace toolkit::access {

class GlibSource final : public PollSource {
public:
    // Serves GLib's default main context, which it acquires for this thread; `budget` is how long
    // one turn may dispatch once the first ready source has run.
    explicit GlibSource(std::chrono::microseconds budget = std::chrono::microseconds(4000));
    ~GlibSource() override;
    GlibSource(const GlibSource&) = delete;
    GlibSource& operator=(const GlibSource&) = delete;

    int prepare(std::vector<pollfd>& fds) override;
    void dispatch(std::span<pollfd> fds) override;

    // How long a turn waits for more once nothing is ready: a client's next request comes well
    // within it when the client asks as fast as it can.
    static constexpr std::chrono::microseconds kNextRequestWait{1000};

private:
    // One pass of GLib's context that waits at most `wait` for something to be ready; whether
    // anything was dispatched.
    bool dispatchWithin(std::chrono::microseconds wait);

    GMainContext* context_;
    bool acquired_ = false;
    bool prepared_ = false;
    int priority_ = 0;
    std::vector<GPollFD> fds_;
    std::vector<pollfd> waitFds_;
    std::chrono::microseconds budget_;
};

}  // namespace toolkit::access
