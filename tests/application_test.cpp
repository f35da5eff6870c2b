// The real launcher under its own Xvfb, read back from the screen: its palette follows the
// desktop (on a private session bus with our stand-in portal), and its sizes and text follow the
// display's content scale (Xft.dpi).
#include "e2e_support.h"
#include "stand_in_portal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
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
        e2e::Run run("application_test");
        const e2e::XServer& x = run.x;
        std::string error;
        ASSERT_NE(run.start(error), 0u) << error;

        const std::string wanted = c.dark ? kDark : kLight;
        EXPECT_TRUE(waitForBackground(x, wanted, 5s * e2e::slowdown()))
            << "shows " << palette(x.grab(2, 2, 1, 1)) << ", wanted " << palette(wanted);
        if (c.flipTo) {
            // Nothing changes by itself, and once the launcher has gone to sleep with the portal's
            // bus open no timer wakes it. Then a switch shows.
            const pid_t pid = run.launcher.pid();
            ASSERT_TRUE(e2e::waitUntilIdle(pid, 300ms, 10s * e2e::slowdown())) << "the launcher never went idle";
            const long switches = e2e::contextSwitches(pid);
            std::this_thread::sleep_for(1500ms);
            EXPECT_LE(e2e::contextSwitches(pid) - switches, 2) << "wake-ups while idle";
            EXPECT_EQ(x.grab(2, 2, 1, 1), wanted);
            const std::string flipped = *c.flipTo == 1 ? kDark : kLight;
            desktop->change(portal::kAppearanceNamespace, portal::kColorSchemeKey, *c.flipTo);
            std::optional<std::chrono::milliseconds> after = waitForBackground(x, flipped, 5s * e2e::slowdown());
            ASSERT_TRUE(after) << "still " << palette(x.grab(2, 2, 1, 1));
            std::printf("%s: followed after %lld ms\n", c.what, (long long)after->count());
        }
        // Closes cleanly with the bus connection open (the sanitizers check it in their build).
        EXPECT_EQ(run.close(), "");
    }
    portal::useBus(std::nullopt);
}

// Sizes are units: at content scale 2 the window is 1600 x 1200 pixels on X11, buttons are
// 200 x 80 and text is twice as tall, rasterised at that size.
TEST(Application, SizesFollowTheContentScale) {
    portal::useBus(std::nullopt);  // the light palette
    const std::string button("\xde\xdf\xe3", 3);
    e2e::Run run("application_test.scale");
    const e2e::XServer& x = run.x;
    std::ofstream(run.work / "projects.json") << R"([{"path": "A", "version": 1}])";
    int inkRows[3] = {0, 0, 0};
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        std::string error;
        const unsigned long window = run.start(error, scale);
        ASSERT_NE(window, 0u) << error;
        ASSERT_TRUE(waitForBackground(x, kLight, 5s * e2e::slowdown()));
        // Drawn at its size once it has gone to sleep.
        ASSERT_TRUE(e2e::waitUntilIdle(run.launcher.pid(), 300ms, 10s * e2e::slowdown()));
        EXPECT_NE(x.run("xdotool getwindowgeometry " + std::to_string(window))
                      .find("Geometry: " + std::to_string(800 * scale) + "x" + std::to_string(600 * scale)),
                  std::string::npos);

        // The first row: "Generate" and "Start", 100 x 40 units, 4 apart.
        const int width = 600, height = 48 * scale;
        const std::string shot = x.grab(0, 0, width, height);
        ASSERT_EQ(shot.size(), std::size_t(width * height * 3));
        auto at = [&](int px, int py) { return shot.substr(std::size_t((py * width + px) * 3), 3); };
        std::vector<std::pair<int, int>> runs;  // [first, last] of button colour at 10 units down
        for (int px = 0; px < width; ++px)
            if (at(px, 10 * scale) == button) {
                if (runs.empty() || runs.back().second != px - 1) runs.push_back({px, px});
                else runs.back().second = px;
            }
        ASSERT_GE(runs.size(), 3u);
        EXPECT_EQ(runs[0].second - runs[0].first + 1, 100 * scale);
        EXPECT_EQ(runs[1].first - runs[0].second - 1, 4 * scale);
        EXPECT_EQ(runs[1].second - runs[1].first + 1, 100 * scale);
        const int left = runs[0].first;
        int top = 0, bottom = 0;
        for (int py = 0; py < height; ++py)
            if (at(left + 6 * scale, py) == button) {
                if (!top) top = py;
                bottom = py;
            }
        EXPECT_EQ(top, 4 * scale);
        EXPECT_EQ(bottom - top + 1, 40 * scale);
        // Rows of "Generate" with dark ink: cap height to descender.
        for (int py = top; py <= bottom; ++py)
            for (int px = left; px <= runs[0].second; ++px)
                if ((unsigned char)at(px, py)[0] < 0x80) {
                    ++inkRows[scale];
                    break;
                }
        EXPECT_EQ(run.close(), "");
    }
    EXPECT_GE(inkRows[1], 8);
    EXPECT_NEAR(inkRows[2], 2 * inkRows[1], 2);
}

// The keyboard through the real window: Tab six times and Enter press the second row's "X", and
// the log then shows exactly what a click on that button shows.
TEST(Application, KeyboardPressLogsAsAClickDoes) {
    portal::useBus(std::nullopt);
    const std::string button("\xde\xdf\xe3", 3);
    e2e::Run run("application_test.keys");
    const e2e::XServer& x = run.x;
    std::ofstream(run.work / "projects.json")
        << R"([{"path": "A", "version": 1}, {"path": "B", "version": 1}, {"path": "C", "version": 1}])";
    std::string logs[2];
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "keyboard" : "mouse");
        std::string error;
        const unsigned long window = run.start(error);
        ASSERT_NE(window, 0u) << error;
        ASSERT_TRUE(waitForBackground(x, kLight, 5s * e2e::slowdown()));
        ASSERT_TRUE(e2e::waitUntilIdle(run.launcher.pid(), 300ms, 10s * e2e::slowdown()));
        auto log = [&] { return x.grab(8, 484, 780, 100); };
        const std::string empty = log();
        if (way == 0) {
            x.run("xdotool key --window " + std::to_string(window) + " Tab Tab Tab Tab Tab Tab Return");
        } else {
            // The second row's third run of button colour, above the labels, is its "X".
            const int y = 24 + 44;
            const std::string line = x.grab(0, 48 + 6, 800, 1);
            std::vector<int> starts, ends;
            for (int px = 0; px < 800; ++px)
                if (line.substr(std::size_t(px) * 3, 3) == button) {
                    if (ends.empty() || ends.back() != px - 1) starts.push_back(px), ends.push_back(px);
                    else ends.back() = px;
                }
            ASSERT_EQ(starts.size(), 3u);
            x.run("xdotool mousemove --sync " + std::to_string((starts[2] + ends[2]) / 2) + " " +
                  std::to_string(y) + " click 1");
        }
        // The line is drawn, and nothing more comes, once the launcher has gone back to sleep.
        const auto deadline = Clock::now() + 5s * e2e::slowdown();
        while (log() == empty && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(e2e::waitUntilIdle(run.launcher.pid(), 300ms, 10s * e2e::slowdown()));
        logs[way] = log();
        EXPECT_NE(logs[way], empty) << "nothing was logged";
        EXPECT_EQ(run.close(), "");
    }
    EXPECT_TRUE(logs[0] == logs[1]) << "the key press logged something else than the click";
}

// CPU time the process `pid` has used so far, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const std::size_t end = stat.rfind(')');  // past the command's name, which may hold spaces
    if (end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// Icons decode over the frames after the window appears, each row getting its picture, and once
// they are done the loop waits again: the window then costs (almost) no CPU.
TEST(Application, IconsDecodeAfterTheWindowAppearsAndThenTheLoopIdles) {
    portal::useBus(std::nullopt);  // the light palette
    e2e::Run run("application_test.icons");
    const e2e::XServer& x = run.x;
    const int rows = 9;  // all on screen
    std::ofstream catalogue(run.work / "projects.json");
    catalogue << "[";
    for (int i = 0; i < rows; ++i) {
        std::string name = "P";
        name += std::to_string(i);
        catalogue << (i ? ", " : "") << R"({"path": ")" << name << R"(", "version": 1})";
        fs::copy_file(fs::path(TEST_SOURCE_DIR) / "../example/Orbit.png", run.work / (name + ".png"));
    }
    catalogue << "]";
    catalogue.close();

    std::string error;
    ASSERT_NE(run.start(error), 0u) << error;
    ASSERT_TRUE(waitForBackground(x, kLight, 5s * e2e::slowdown()));

    // The icon of each row (32 units wide, rows 44 apart from 4 down) stops showing the
    // background where its picture lands; then nothing changes any more.
    auto icons = [&] {
        std::string pixels;
        for (int i = 0; i < rows; ++i) pixels += x.grab(20, 24 + 44 * i, 1, 1);
        return pixels;
    };
    auto decoded = [&](const std::string& pixels) {
        for (int i = 0; i < rows; ++i)
            if (pixels.substr(std::size_t(i) * 3, 3) == kLight) return false;
        return true;
    };
    const auto deadline = Clock::now() + 5s * e2e::slowdown();
    while (!decoded(icons()) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(decoded(icons())) << "some icons were never drawn";

    // The last icons' frames drawn, the loop goes to sleep; over a while after that it draws none.
    ASSERT_TRUE(e2e::waitUntilIdle(run.launcher.pid(), 300ms, 10s * e2e::slowdown())) << "the loop never idled";
    const long before = cpuTicks(run.launcher.pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(1500ms);
    const long used = cpuTicks(run.launcher.pid()) - before;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_GE(before, 0);
    // A loop still drawing frames would use most of a core; an idle one a tick or two.
    EXPECT_LT(double(used) / double(sysconf(_SC_CLK_TCK)), 0.1 * seconds) << used << " ticks";
    std::printf("idle after the icons: %ld ticks in %.2f s\n", used, seconds);

    EXPECT_EQ(run.close(), "");
}

}  // namespace
