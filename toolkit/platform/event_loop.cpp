// The event loop's sleep: every source's descriptors and waits gathered into one poll(), and each
// handed what woke it.
#include "toolkit/platform/event_loop.h"

#include <algorithm>
#include <cerrno>

namespace toolkit {

void EventLoop::add(LoopSource& source) {
    if (std::find(sources_.begin(), sources_.end(), &source) == sources_.end()) sources_.push_back(&source);
}

void EventLoop::remove(LoopSource& source) { std::erase(sources_, &source); }

void EventLoop::sleep() {
    if (windowEventsQueued()) {
        poll();
        return;
    }
    wait(-1, true);
}

void EventLoop::poll() { wait(0, false); }

void EventLoop::wait(int timeoutMs, bool withWindow) {
    fds_.clear();
    ends_.clear();
    int timeout = timeoutMs;
    // A copy: a source may remove itself (or another) while it is dispatched.
    const std::vector<LoopSource*> sources = sources_;
    for (LoopSource* source : sources) {
        const int wait = source->prepare(fds_);
        if (wait >= 0 && (timeout < 0 || wait < timeout)) timeout = wait;
        ends_.push_back(fds_.size());
    }
    const int connection = withWindow ? windowConnection() : -1;
    if (withWindow && connection < 0) {
        // No descriptor for the window system: GLFW waits, bounded by the sources; then a look
        // at the sources' descriptors without sleeping.
        if (waitForWindowEvents(timeout)) timeout = 0;
    } else if (connection >= 0) {
        fds_.push_back(pollfd{connection, POLLIN, 0});
    }
    if (!fds_.empty() || timeout > 0) {
        int ready;
        do {
            ready = ::poll(fds_.data(), nfds_t(fds_.size()), timeout);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0)
            for (pollfd& fd : fds_) fd.revents = 0;
    }
    std::size_t begin = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::size_t end = ends_[i];
        // Skip a source removed by an earlier one's dispatch.
        if (std::find(sources_.begin(), sources_.end(), sources[i]) != sources_.end())
            sources[i]->dispatch(std::span<pollfd>(fds_.data() + begin, end - begin));
        begin = end;
    }
}

}  // namespace toolkit
