// AppearanceWatcher against a private bus daemon and a stand-in desktop portal of our own, which
// serves org.freedesktop.portal.Settings from a thread of this process on its own connection.
#include "toolkit/platform/appearance.h"

#include "sanitizer_build.h"
#include "stand_in_portal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

using toolkit::Appearance;
using toolkit::AppearanceWatcher;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using portal::PrivateBus;
using portal::TempDir;
using portal::useBus;
using portal::StandInPortal;
constexpr const char* appearanceNamespace = portal::kAppearanceNamespace;
constexpr const char* colorSchemeKey = portal::kColorSchemeKey;

long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// How long a change may take to arrive (a generous bound: a busy machine is slow, never wrong),
// and how long to watch for one that must not come.
const long kChangeMs = 10000L * test_build::slowdown();
const long kNoChangeMs = 1500;

// Waits as the event loop does, on the watcher's descriptor with no timer, calling poll() each
// time it wakes, until it reports a change; the time that took, or -1 after `timeoutMs`.
long msUntilChange(AppearanceWatcher& watcher, long timeoutMs = kChangeMs) {
    auto start = Clock::now();
    while (msSince(start) < timeoutMs) {
        if (watcher.poll()) return msSince(start);
        if (!watcher.watching()) return -1;
        pollfd fd{watcher.descriptor(), short(POLLIN | (watcher.hasOutput() ? POLLOUT : 0)), 0};
        if (fd.fd < 0) return -2;
        ::poll(&fd, 1, int(std::max(1L, timeoutMs - msSince(start))));
    }
    return -1;
}

TEST(AppearanceWatcher, StartsWithThePortalsValueThroughReadOneOrRead) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    useBus(bus.address);
    struct Case {
        const char* what;
        std::optional<std::uint32_t> scheme;  // none: no portal on the bus
        bool hasReadOne;
        Appearance expected;
        int readCalls;
    } cases[] = {
        {"no preference", 0, true, Appearance::light, 0},
        {"prefers dark", 1, true, Appearance::dark, 0},
        {"prefers light", 2, true, Appearance::light, 0},
        {"unknown value", 7, true, Appearance::light, 0},
        {"older portal, dark", 1, false, Appearance::dark, 1},
        {"older portal, light", 2, false, Appearance::light, 1},
        {"no portal", std::nullopt, true, Appearance::light, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<StandInPortal> portal;
        if (c.scheme) {
            portal.emplace(bus.address, StandInPortal::Options{*c.scheme, c.hasReadOne});
            ASSERT_TRUE(portal->running());
        }
        auto start = Clock::now();
        AppearanceWatcher watcher;
        EXPECT_LT(msSince(start), 5000);  // no waiting beyond the answer (a bus timeout is 25 s)
        EXPECT_EQ(watcher.current(), c.expected);
        EXPECT_TRUE(watcher.watching());
        EXPECT_FALSE(watcher.poll());
        if (portal) {
            EXPECT_EQ(portal->calls("ReadOne"), 1);
            EXPECT_EQ(portal->calls("Read"), c.readCalls);
        }
    }
}

TEST(AppearanceWatcher, FollowsSettingChanged) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    useBus(bus.address);
    StandInPortal portal(bus.address, {2, true});
    ASSERT_TRUE(portal.running());
    AppearanceWatcher watcher;
    ASSERT_EQ(watcher.current(), Appearance::light);
    EXPECT_EQ(watcher.pollIntervalMs(), -1);  // no timer: the descriptor wakes the loop
    EXPECT_GE(watcher.descriptor(), 0);

    // Other settings, even with the value that means dark, change nothing.
    portal.change(appearanceNamespace, "contrast", 1);
    portal.change("org.gnome.desktop.interface", colorSchemeKey, 1);
    EXPECT_EQ(msUntilChange(watcher, kNoChangeMs), -1);
    EXPECT_EQ(watcher.current(), Appearance::light);

    portal.change(appearanceNamespace, colorSchemeKey, 1);
    EXPECT_GE(msUntilChange(watcher), 0);
    EXPECT_EQ(watcher.current(), Appearance::dark);

    portal.change(appearanceNamespace, colorSchemeKey, 0);
    EXPECT_GE(msUntilChange(watcher), 0);
    EXPECT_EQ(watcher.current(), Appearance::light);
    EXPECT_TRUE(watcher.watching());

    // Once the bus has gone there is nothing left to wake for.
    bus.stop();
    EXPECT_EQ(msUntilChange(watcher), -1);
    EXPECT_FALSE(watcher.watching());
}

// A portal that is slow to answer (started on demand, say) neither holds up start-up nor loses
// its answer.
TEST(AppearanceWatcher, TakesUpALateFirstAnswer) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    useBus(bus.address);
    StandInPortal portal(bus.address, {1, true, 800ms});
    ASSERT_TRUE(portal.running());
    auto start = Clock::now();
    AppearanceWatcher watcher;
    EXPECT_LT(msSince(start), 5000);
    EXPECT_EQ(watcher.current(), Appearance::light);
    EXPECT_GE(msUntilChange(watcher), 0);
    EXPECT_EQ(watcher.current(), Appearance::dark);
}

TEST(AppearanceWatcher, IsLightWithoutAWorkingBus) {
    // A socket that accepts connections and never answers, like a hung bus.
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string hungPath = (dir.path / "hung").string();
    int hung = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    hungPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(hung, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(hung, 4), 0);

    struct Case {
        const char* what;
        std::optional<std::string> address;
        bool watching;
    } cases[] = {
        {"no session bus", std::nullopt, false},
        {"bus address pointing nowhere", "unix:path=" + (dir.path / "none").string(), false},
        {"malformed address", "no-such-transport:", false},
        {"autolaunch only", "autolaunch:", false},
        {"hung bus", "unix:path=" + hungPath, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useBus(c.address);
        auto start = Clock::now();
        {
            AppearanceWatcher watcher;
            EXPECT_LT(msSince(start), 5000);  // a 200 ms wait, not a 25 s bus timeout
            EXPECT_EQ(watcher.current(), Appearance::light);
            EXPECT_EQ(watcher.watching(), c.watching);
            auto polled = Clock::now();
            EXPECT_FALSE(watcher.poll());
            EXPECT_LT(msSince(polled), 2000);
        }
    }
    close(hung);
}

}  // namespace
