// GLib's default main context served as one source of the event loop.
#include "toolkit/access/glib_source.h"

#include <glib.h>

#include <algorithm>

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
    // More of what is ready, without waiting, while the turn's budget lasts. A D-Bus connection
    // hands over one message per dispatch, so this is where a burst of requests is served.
    const auto deadline = std::chrono::steady_clock::now() + budget_;
    while (std::chrono::steady_clock::now() < deadline && g_main_context_iteration(context_, FALSE)) {
    }
}

}  // namespace toolkit::access
