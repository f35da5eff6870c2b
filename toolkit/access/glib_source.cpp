// GLib's default main context served as one source of the event loop.
#include "toolkit/access/glib_source.h"

#include <glib.h>

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace toolkit::access {

// GLib's poll conditions are poll()'s bits on every Unix; the copies below rely on it.
static_assert(G_IO_IN == POLLIN && G_IO_OUT == POLLOUT && G_IO_PRI == POLLPRI && G_IO_ERR == POLLERR &&
              G_IO_HUP == POLLHUP && G_IO_NVAL == POLLNVAL);

GlibSource::GlibSource(std::chrono::microseconds budget)
    : context_(g_main_context_default()), budget_(budget) {
    g_main_context_ref(context_);
    acquired_ = g_main_context_acquire(context_);
}

GlibSource::~GlibSource() {
    if (acquired_) g_main_context_release(context_);
    g_main_context_unref(context_);
}

int GlibSource::prepare(std::vector<pollfd>& fds) {
    prepared_ = false;
    if (!acquired_ && !(acquired_ = g_main_context_acquire(context_))) return -1;
    const bool ready = g_main_context_prepare(context_, &priority_);
    gint timeout = -1;
    gint count = g_main_context_query(context_, priority_, &timeout, fds_.data(), gint(fds_.size()));
    if (count > gint(fds_.size())) {
        fds_.resize(std::size_t(count));
        count = g_main_context_query(context_, priority_, &timeout, fds_.data(), gint(fds_.size()));
    }
    fds_.resize(std::size_t(std::max(count, 0)));
    for (const GPollFD& f : fds_) fds.push_back(pollfd{f.fd, short(f.events), 0});
    prepared_ = true;
    return ready ? 0 : timeout;
}

void GlibSource::dispatch(std::span<pollfd> fds) {
    if (!prepared_) return;
    prepared_ = false;
    for (std::size_t i = 0; i < fds_.size() && i < fds.size(); ++i) fds_[i].revents = gushort(fds[i].revents);
    if (!g_main_context_check(context_, priority_, fds_.data(), gint(fds_.size()))) return;
    g_main_context_dispatch(context_);
    // More while the turn's budget lasts. A D-Bus connection hands over one message per dispatch,
    // so this is where a burst of requests is served. A client just answered mostly asks again at
    // once (a screen reader asks one thing at a time, each after the answer before), so when
    // nothing is ready the turn waits a moment for the next request instead of ending: otherwise
    // such a client gets one answer per turn of the loop, and one per frame while frames are due.
    const auto deadline = std::chrono::steady_clock::now() + budget_;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        if (g_main_context_iteration(context_, FALSE)) continue;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        if (!dispatchWithin(std::min(left, kNextRequestWait))) break;
    }
}

bool GlibSource::dispatchWithin(std::chrono::microseconds wait) {
    gint priority = 0;
    const bool ready = g_main_context_prepare(context_, &priority);
    gint timeout = -1;
    gint count = g_main_context_query(context_, priority, &timeout, fds_.data(), gint(fds_.size()));
    if (count > gint(fds_.size())) {
        fds_.resize(std::size_t(count));
        count = g_main_context_query(context_, priority, &timeout, fds_.data(), gint(fds_.size()));
    }
    fds_.resize(std::size_t(std::max(count, 0)));
    waitFds_.clear();
    for (const GPollFD& f : fds_) waitFds_.push_back(pollfd{f.fd, short(f.events), 0});
    // No longer than `wait`, nor than GLib's own next timeout.
    std::chrono::microseconds limit = ready ? std::chrono::microseconds(0) : wait;
    if (timeout >= 0) limit = std::min(limit, std::chrono::microseconds(std::int64_t(timeout) * 1000));
    const timespec span{0, long(limit.count()) * 1000};
    if (ppoll(waitFds_.data(), nfds_t(waitFds_.size()), &span, nullptr) < 0)
        for (pollfd& f : waitFds_) f.revents = 0;
    for (std::size_t i = 0; i < fds_.size(); ++i) fds_[i].revents = gushort(waitFds_[i].revents);
    if (!g_main_context_check(context_, priority, fds_.data(), gint(fds_.size()))) return false;
    g_main_context_dispatch(context_);
    return true;
}

}  // namespace toolkit::access
