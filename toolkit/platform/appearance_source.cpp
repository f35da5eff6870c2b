// The appearance watcher's bus descriptor added to the event loop's poll(), and what arrived read
// when it is ready.
#include "toolkit/platform/appearance_source.h"

#include <algorithm>

namespace toolkit {

int AppearanceSource::prepare(std::vector<pollfd>& fds) {
    if (!watcher_ || !watcher_->watching()) return -1;
    const int fd = watcher_->descriptor();
    if (fd >= 0) fds.push_back(pollfd{fd, short(POLLIN | (watcher_->hasOutput() ? POLLOUT : 0)), 0});
    return watcher_->pollIntervalMs();
}

void AppearanceSource::dispatch(std::span<pollfd> fds) {
    if (!watcher_ || !watcher_->watching()) return;
    const bool woken = fds.empty() || std::any_of(fds.begin(), fds.end(), [](const pollfd& fd) { return fd.revents != 0; });
    if (woken && watcher_->poll()) onChange_(watcher_->current());
}

}  // namespace toolkit
