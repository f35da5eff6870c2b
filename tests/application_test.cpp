// The window's palette follows the desktop: the real launcher under its own Xvfb, on a private
// session bus with our stand-in portal, read back through the colour of its background.
#include "e2e_support.h"
#include "stand_in_portal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The background of each palette, as the screen shows it, and what that reads as.
const std::string kLight("\xf3\xf3\xf5", 3);
const std::string kDark("\x1e\x1f\x22", 3);
const char* palette(const std::string& pixel) {
    return pixel == kLight ? "light" : pixel == kDark ? "dark" : "neither";
}

// Reads the window's background (in its padding, above the first row) until it is `wanted`;
// the time that took, or nullopt after `timeout`.
std::optional<std::chrono::milliseconds> waitForBackground(const e2e::XServer& x, const std::string& wanted,
                                                           std::chrono::milliseconds timeout) {
    const auto start = Clock::now();
    while (Clock::now() - start < timeout) {
        if (x.grab(2, 2, 1, 1) == wanted)
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

TEST(Application, PaletteFollowsTheDesktopAtStartAndWhenItChanges) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> scheme;  // none: no portal on the bus
        bool dark;
        std::optional<std::uint32_t> flipTo;  // then the desktop switches to this
    } cases[] = {
        {"no portal", std::nullopt, false, std::nullopt},
        {"no preference, then dark", 0, false, 1},
        {"prefers dark, then light", 1, true, 2},
        {"prefers light, then dark", 2, false, 1},
    };
    const fs::path root = fs::temp_directory_path() / ("application_test." + std::to_string(getpid()));
    fs::create_directories(root / "work");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        portal::PrivateBus bus;
        ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
        portal::useBus(bus.address);  // the launcher inherits it
        std::optional<portal::StandInPortal> desktop;
        if (c.scheme) {
            desktop.emplace(bus.address, portal::StandInPortal::Options{*c.scheme});
            ASSERT_TRUE(desktop->running());
        }
        e2e::XServer x;
        e2e::Launcher launcher;
        std::string error;
        ASSERT_TRUE(x.start(error)) << error;
        ASSERT_TRUE(launcher.start(x, root / "work", root / "launcher", error)) << error;
        ASSERT_NE(launcher.waitForWindow(10s * e2e::slowdown()), 0u) << launcher.errors();

        const std::string wanted = c.dark ? kDark : kLight;
        EXPECT_TRUE(waitForBackground(x, wanted, 5s * e2e::slowdown()))
            << "shows " << palette(x.grab(2, 2, 1, 1)) << ", wanted " << palette(wanted);
        if (c.flipTo) {
            // Nothing changes by itself, and a switch shows within a second.
            std::this_thread::sleep_for(700ms);
            EXPECT_EQ(x.grab(2, 2, 1, 1), wanted);
            const std::string flipped = *c.flipTo == 1 ? kDark : kLight;
            desktop->change(portal::kAppearanceNamespace, portal::kColorSchemeKey, *c.flipTo);
            std::optional<std::chrono::milliseconds> after = waitForBackground(x, flipped, 3s * e2e::slowdown());
            ASSERT_TRUE(after) << "still " << palette(x.grab(2, 2, 1, 1));
            EXPECT_LT(after->count(), 1000 * e2e::slowdown());
            std::printf("%s: followed after %lld ms\n", c.what, (long long)after->count());
        }
        EXPECT_TRUE(launcher.running()) << launcher.errors();
        launcher.kill();
    }
    portal::useBus(std::nullopt);
    fs::remove_all(root);
}

}  // namespace
