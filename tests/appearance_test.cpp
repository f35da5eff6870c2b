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
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace toolkit {
// How a failed expectation shows the settings.
void PrintTo(const Appearance& a, std::ostream* os) {
    *os << (a.dark ? "dark" : "light") << (a.highContrast ? ", higher contrast" : "") << ", text x" << a.textScale;
    if (a.accent) *os << ", accent " << a.accent->r << " " << a.accent->g << " " << a.accent->b;
}
}  // namespace toolkit

using toolkit::Appearance;
using toolkit::AppearanceWatcher;
using toolkit::Rgb;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using portal::PrivateBus;
using portal::TempDir;
using portal::useBus;
using portal::StandInPortal;
constexpr const char* appearanceNamespace = portal::kAppearanceNamespace;
constexpr const char* colorSchemeKey = portal::kColorSchemeKey;
constexpr const char* interfaceNamespace = portal::kInterfaceNamespace;
constexpr const char* textScalingKey = "text-scaling-factor";
using Settings = std::map<std::pair<std::string, std::string>, portal::Value>;
using Colour = std::array<double, 3>;

Appearance dark() {
    Appearance a;
    a.dark = true;
    return a;
}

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

// Every setting read at start, in one ReadAll of both namespaces (or, where the portal refuses
// it, Read key by key); unknown values, values out of range and wrong types are no preference.
TEST(AppearanceWatcher, StartsWithThePortalsSettings) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    useBus(bus.address);
    const Appearance none;
    Appearance everything;
    everything.dark = true;
    everything.highContrast = true;
    everything.accent = Rgb{0.25f, 0.5f, 0.75f};
    everything.textScale = 1.5f;
    const Settings all = {{{appearanceNamespace, colorSchemeKey}, 1u},
                          {{appearanceNamespace, "contrast"}, 1u},
                          {{appearanceNamespace, "accent-color"}, Colour{0.25, 0.5, 0.75}},
                          {{interfaceNamespace, textScalingKey}, 1.5}};
    Appearance largest, smallest;
    largest.textScale = 3;
    smallest.textScale = 0.5f;
    Appearance onlyContrast;
    onlyContrast.highContrast = true;
    struct Case {
        const char* what;
        std::optional<Settings> settings;  // none: no portal on the bus
        bool hasReadAll;
        Appearance expected;
    } cases[] = {
        {"no preference", Settings{{{appearanceNamespace, colorSchemeKey}, 0u}}, true, none},
        {"prefers dark", Settings{{{appearanceNamespace, colorSchemeKey}, 1u}}, true, dark()},
        {"prefers light", Settings{{{appearanceNamespace, colorSchemeKey}, 2u}}, true, none},
        {"unknown values", Settings{{{appearanceNamespace, colorSchemeKey}, 7u}, {{appearanceNamespace, "contrast"}, 2u}},
         true, none},
        {"every setting", all, true, everything},
        {"every setting, key by key", all, false, everything},
        {"out of range",
         Settings{{{appearanceNamespace, "accent-color"}, Colour{1.5, 0, 0}},
                  {{interfaceNamespace, textScalingKey}, std::nan("")}},
         true, none},
        {"out of range, key by key",
         Settings{{{appearanceNamespace, "accent-color"}, Colour{0.5, -0.1, 0}},
                  {{interfaceNamespace, textScalingKey}, -2.0}},
         false, none},
        {"no text at zero", Settings{{{interfaceNamespace, textScalingKey}, 0.0}}, true, none},
        {"text clamped above", Settings{{{interfaceNamespace, textScalingKey}, 40.0}}, true, largest},
        {"text clamped below", Settings{{{interfaceNamespace, textScalingKey}, 0.1}}, false, smallest},
        {"wrong types",
         Settings{{{appearanceNamespace, colorSchemeKey}, 1.0},
                  {{appearanceNamespace, "contrast"}, std::string("1")},
                  {{appearanceNamespace, "accent-color"}, 1u},
                  {{interfaceNamespace, textScalingKey}, 2u}},
         true, none},
        {"wrong types, key by key",
         Settings{{{appearanceNamespace, colorSchemeKey}, std::string("prefer-dark")},
                  {{appearanceNamespace, "contrast"}, 1u},
                  {{interfaceNamespace, textScalingKey}, Colour{1, 1, 1}}},
         false, onlyContrast},
        {"no portal", std::nullopt, true, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<StandInPortal> portal;
        if (c.settings) {
            StandInPortal::Options options;
            options.hasReadAll = c.hasReadAll;
            options.settings = *c.settings;
            portal.emplace(bus.address, options);
            ASSERT_TRUE(portal->running());
        }
        auto start = Clock::now();
        AppearanceWatcher watcher;
        EXPECT_LT(msSince(start), 5000);  // no waiting beyond the answer (a bus timeout is 25 s)
        EXPECT_EQ(watcher.current(), c.expected);
        EXPECT_TRUE(watcher.watching());
        EXPECT_FALSE(watcher.poll());
        if (portal) {
            EXPECT_EQ(portal->calls("ReadAll"), 1);  // one query for everything
            EXPECT_EQ(portal->calls("Read"), c.hasReadAll ? 0 : 4);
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
    ASSERT_EQ(watcher.current(), Appearance());
    EXPECT_EQ(watcher.pollIntervalMs(), -1);  // no timer: the descriptor wakes the loop
    EXPECT_GE(watcher.descriptor(), 0);

    // Other settings, even with the values that would mean something, change nothing.
    portal.change(appearanceNamespace, "reduced-motion", 1);
    portal.change(interfaceNamespace, "contrast", 1);
    portal.change(interfaceNamespace, colorSchemeKey, 1);
    portal.change(interfaceNamespace, colorSchemeKey, std::string("prefer-dark"));
    EXPECT_EQ(msUntilChange(watcher, kNoChangeMs), -1);
    EXPECT_EQ(watcher.current(), Appearance());

    // Each setting in turn, then back to no preference (a wrong type counts as none).
    Appearance expected;
    struct Step {
        const char* what;
        const char* space;
        const char* key;
        portal::Value value;
        void (*set)(Appearance&);
    } steps[] = {
        {"dark", appearanceNamespace, colorSchemeKey, 1u, [](Appearance& a) { a.dark = true; }},
        {"higher contrast", appearanceNamespace, "contrast", 1u, [](Appearance& a) { a.highContrast = true; }},
        {"accent", appearanceNamespace, "accent-color", Colour{1, 0.5, 0},
         [](Appearance& a) { a.accent = Rgb{1, 0.5f, 0}; }},
        {"larger text", interfaceNamespace, textScalingKey, 2.0, [](Appearance& a) { a.textScale = 2; }},
        {"light", appearanceNamespace, colorSchemeKey, 0u, [](Appearance& a) { a.dark = false; }},
        {"normal contrast", appearanceNamespace, "contrast", 0u, [](Appearance& a) { a.highContrast = false; }},
        {"accent of the wrong type", appearanceNamespace, "accent-color", 3u,
         [](Appearance& a) { a.accent.reset(); }},
        {"text of the wrong type", interfaceNamespace, textScalingKey, std::string("2"),
         [](Appearance& a) { a.textScale = 1; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        portal.change(step.space, step.key, step.value);
        step.set(expected);
        EXPECT_GE(msUntilChange(watcher), 0);
        EXPECT_EQ(watcher.current(), expected);
    }
    EXPECT_TRUE(watcher.watching());

    // Once the bus has gone there is nothing left to wake for, and nothing changes.
    bus.stop();
    EXPECT_EQ(msUntilChange(watcher), -1);
    EXPECT_FALSE(watcher.watching());
    EXPECT_EQ(watcher.current(), expected);
}

// Only the portal is believed: a signal from anyone else, broadcast or sent to the watcher alone,
// changes nothing.
TEST(AppearanceWatcher, BelievesOnlyThePortal) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    useBus(bus.address);
    StandInPortal portal(bus.address, {0, true});
    ASSERT_TRUE(portal.running());
    AppearanceWatcher watcher;
    ASSERT_EQ(watcher.current(), Appearance());
    portal.impostor(appearanceNamespace, colorSchemeKey, 1u);
    portal.impostor(appearanceNamespace, "contrast", 1u);
    portal.impostor(interfaceNamespace, textScalingKey, 2.0);
    EXPECT_EQ(msUntilChange(watcher, kNoChangeMs), -1);
    EXPECT_EQ(watcher.current(), Appearance());
    // The portal itself still is.
    portal.change(appearanceNamespace, colorSchemeKey, 1);
    EXPECT_GE(msUntilChange(watcher), 0);
    EXPECT_EQ(watcher.current(), dark());
}

// A portal that restarts (a new owner of its name) is read again, and then believed.
TEST(AppearanceWatcher, ReadsARestartedPortalAgain) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    useBus(bus.address);
    std::optional<StandInPortal> portal(std::in_place, bus.address, StandInPortal::Options{2, true});
    ASSERT_TRUE(portal->running());
    AppearanceWatcher watcher;
    ASSERT_EQ(watcher.current(), Appearance());
    portal.reset();
    EXPECT_EQ(msUntilChange(watcher, kNoChangeMs), -1);  // a portal that goes away changes nothing
    portal.emplace(bus.address, StandInPortal::Options{1, true});
    ASSERT_TRUE(portal->running());
    EXPECT_GE(msUntilChange(watcher), 0);
    EXPECT_EQ(watcher.current(), dark());
    portal->change(appearanceNamespace, "contrast", 1);
    EXPECT_GE(msUntilChange(watcher), 0);
    EXPECT_TRUE(watcher.current().highContrast);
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
    EXPECT_EQ(watcher.current(), Appearance());
    EXPECT_GE(msUntilChange(watcher), 0);
    EXPECT_EQ(watcher.current(), dark());
}

TEST(AppearanceWatcher, HasNoPreferenceWithoutAWorkingBus) {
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
            EXPECT_EQ(watcher.current(), Appearance());
            EXPECT_EQ(watcher.watching(), c.watching);
            auto polled = Clock::now();
            EXPECT_FALSE(watcher.poll());
            EXPECT_LT(msSince(polled), 2000);
        }
    }
    close(hung);
}

}  // namespace
