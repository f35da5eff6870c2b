// One thing a poll() loop waits on: the shape shared by the toolkit's event loop and the sources
// that join it (the desktop portal's bus, the accessibility bridge's GLib context).
#pragma once

#include <poll.h>

#include <span>
#include <vector>

namespace base {

class PollSource {
public:
    virtual ~PollSource() = default;
    // Before the loop sleeps: appends the descriptors to wait on and returns the longest wait in
    // milliseconds this source allows (-1: no limit; 0: it has work now).
    virtual int prepare(std::vector<pollfd>& fds) = 0;
    // After the sleep: `fds` is exactly the slice this source appended, with revents set (all zero
    // when only the wait ran out). Must not block.
    virtual void dispatch(std::span<pollfd> fds) = 0;
};

}  // namespace base
