// GLib's default main context as one source of the toolkit's event loop: its descriptors join the
// loop's poll() and its earliest timeout bounds the loop's wait, so the loop sleeps until a client
// writes or a GLib timer is due, with no polling timer of its own.
//
// Supports: any GLib sources on the default main context (the AT-SPI bridge's D-Bus connections,
// its timers); dispatching for at most a few milliseconds per turn of the loop, so a flood of
// requests is served between frames and input instead of before them.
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

private:
    GMainContext* context_;
    bool acquired_ = false;
    bool prepared_ = false;
    int priority_ = 0;
    std::vector<GPollFD> fds_;
    std::chrono::microseconds budget_;
};

}  // namespace toolkit::access
