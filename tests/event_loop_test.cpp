// The one event loop's sources: each sees exactly the descriptors it added, ready ones marked,
// and the shortest wait any source allows bounds the sleep.
#include "toolkit/platform/event_loop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

namespace {

// A pipe as a source: readable once something is written into it.
class PipeSource : public toolkit::LoopSource {
public:
    PipeSource() { EXPECT_EQ(pipe(fds_), 0); }
    ~PipeSource() override {
        close(fds_[0]);
        close(fds_[1]);
    }
    void post() { EXPECT_EQ(write(fds_[1], "x", 1), 1); }

    int prepare(std::vector<pollfd>& fds) override {
        fds.push_back(pollfd{fds_[0], POLLIN, 0});
        return wait;
    }
    void dispatch(std::span<pollfd> fds) override {
        ++dispatched;
        ASSERT_EQ(fds.size(), 1u);
        EXPECT_EQ(fds[0].fd, fds_[0]);
        if (fds[0].revents & POLLIN) {
            char c;
            EXPECT_EQ(read(fds_[0], &c, 1), 1);
            ++woken;
        }
    }

    int wait = -1;
    int dispatched = 0;
    int woken = 0;

private:
    int fds_[2] = {-1, -1};
};

TEST(EventLoop, DispatchesReadySourcesWithTheirOwnDescriptors) {
    toolkit::EventLoop loop;
    PipeSource quiet, busy;
    loop.add(quiet);
    loop.add(busy);
    loop.poll();  // nothing ready: each is dispatched, none woken
    EXPECT_EQ(quiet.dispatched, 1);
    EXPECT_EQ(busy.woken, 0);

    busy.post();
    loop.poll();
    EXPECT_EQ(busy.woken, 1);
    EXPECT_EQ(quiet.woken, 0);

    loop.remove(quiet);
    busy.post();
    loop.poll();
    EXPECT_EQ(quiet.dispatched, 2);
    EXPECT_EQ(busy.woken, 2);
}

TEST(EventLoop, ASourcesWaitBoundsTheSleep) {
    toolkit::EventLoop loop;
    PipeSource timed;
    timed.wait = 20;
    loop.add(timed);
    // No window system here: the sleep ends when the source's wait runs out, not never.
    const auto start = std::chrono::steady_clock::now();
    loop.sleep();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
    EXPECT_EQ(timed.dispatched, 1);
    EXPECT_EQ(timed.woken, 0);
}

}  // namespace
