// The desktop's settings (appearance.h) as a source of the event loop: its bus connection's
// descriptor wakes the loop, which then reads what arrived without blocking.
#pragma once

#include "toolkit/platform/appearance.h"
#include "toolkit/platform/event_loop.h"

#include <functional>

namespace toolkit {

class AppearanceSource : public LoopSource {
public:
    // Calls `onChange` with the settings whenever any of them changes.
    explicit AppearanceSource(std::function<void(const Appearance&)> onChange) : onChange_(std::move(onChange)) {}
    // Follows `watcher` (nullptr: nothing; the source then waits on nothing).
    void watch(AppearanceWatcher* watcher) { watcher_ = watcher; }

    int prepare(std::vector<pollfd>& fds) override;
    void dispatch(std::span<pollfd> fds) override;

private:
    std::function<void(const Appearance&)> onChange_;
    AppearanceWatcher* watcher_ = nullptr;
};

}  // namespace toolkit
