// The real launcher under its own Xvfb, read back from the screen: its palette follows the
// desktop (on a private session bus with our stand-in portal), and its sizes and text follow the
// display's content scale (Xft.dpi).
#include "e2e_support.h"
#include "stand_in_portal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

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

// Pixels of `line` (RGB bytes) within `tolerance` of `colour` in every channel.
int near(const std::string& line, const unsigned char colour[3], int tolerance = 24) {
    int count = 0;
    for (std::size_t i = 0; i + 2 < line.size(); i += 3) {
        bool close = true;
        for (int c = 0; c < 3; ++c) close = close && std::abs(int((unsigned char)line[i + c]) - int(colour[c])) <= tolerance;
        count += close;
    }
    return count;
}

// The WCAG 2 contrast ratio of two pixels (RGB bytes).
double contrast(const std::string& a, const std::string& b) {
    auto luminance = [](const std::string& p) {
        double l = 0;
        const double weights[3] = {0.2126, 0.7152, 0.0722};
        for (int c = 0; c < 3; ++c) {
            const double v = (unsigned char)p[std::size_t(c)] / 255.0;
            l += weights[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return l;
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How tall the first row's name ("I", from 40 units in) is drawn: the first band of pixel rows,
// from the top, holding ink darker than mid grey, in the name's first 8 columns (the button
// beside it begins further on, whatever the text size).
int nameInkRows(const e2e::XServer& x) {
    const int width = 8, height = 200;
    const std::string shot = x.grab(40, 0, width, height);
    int rows = 0;
    for (int py = 0; py < height; ++py) {
        bool ink = false;
        for (int px = 0; px < width && !ink; ++px) ink = (unsigned char)shot[std::size_t((py * width + px) * 3)] < 0x80;
        if (ink) ++rows;
        else if (rows) break;
    }
    return rows;
}

// Waits until `done` holds, looking again every 20 ms; false after `timeout`.
template <typename Check>
bool waitFor(Check done, std::chrono::milliseconds timeout) {
    const auto start = Clock::now();
    while (!done()) {
        if (Clock::now() - start > timeout) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The desktop's accent colour, higher contrast and text size, at start and while the window is
// open: the focus ring takes the accent, higher contrast the white palette, and the name is drawn
// larger. The window keeps its size.
TEST(Application, FollowsAccentContrastAndTextSize) {
    using Settings = std::map<std::pair<std::string, std::string>, portal::Value>;
    const unsigned char accent[3] = {51, 153, 102};  // (0.2, 0.6, 0.4)
    const unsigned char blue[3] = {0x2f, 0x6f, 0xd6};  // the light palette's own ring
    const std::string white("\xff\xff\xff", 3);
    const Settings set = {{{portal::kAppearanceNamespace, "accent-color"}, std::array<double, 3>{0.2, 0.6, 0.4}},
                          {{portal::kAppearanceNamespace, "contrast"}, 1u},
                          {{portal::kInterfaceNamespace, "text-scaling-factor"}, 2.5}};
    const auto timeout = 5s * e2e::slowdown();
    int plainInk = 0;
    for (bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "at start" : "live");
        portal::PrivateBus bus;
        ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
        portal::useBus(bus.address);
        portal::StandInPortal::Options options;
        if (atStart) options.settings = set;
        portal::StandInPortal desktop(bus.address, options);
        ASSERT_TRUE(desktop.running());
        e2e::Run run(atStart ? "application_test.settings-start" : "application_test.settings-live");
        const e2e::XServer& x = run.x;
        std::ofstream(run.work / "projects.json") << R"([{"path": "I", "version": 1}, {"path": "B", "version": 1}])";
        std::string error;
        const unsigned long window = run.start(error);
        ASSERT_NE(window, 0u) << error;
        ASSERT_TRUE(e2e::waitUntilIdle(run.launcher.pid(), 300ms, 10s * e2e::slowdown()));
        // The ring on the first button, along a line through the first row's middle.
        x.run("xdotool key --window " + std::to_string(window) + " Tab");
        auto ringLine = [&] { return x.grab(0, 4 + 20, 800, 1); };
        if (!atStart) {
            EXPECT_TRUE(waitForBackground(x, kLight, timeout));
            EXPECT_TRUE(waitFor([&] { return near(ringLine(), blue) >= 2; }, timeout)) << "no ring";
            plainInk = nameInkRows(x);
            EXPECT_GE(plainInk, 8);
            for (const auto& [at, value] : set) desktop.change(at.first, at.second, value);
        }
        EXPECT_TRUE(waitForBackground(x, white, timeout)) << "not the higher-contrast palette";
        EXPECT_TRUE(waitFor([&] { return near(ringLine(), accent) >= 2; }, timeout)) << "the ring is not the accent";
        EXPECT_EQ(near(ringLine(), blue), 0);
        EXPECT_TRUE(waitFor([&] { return nameInkRows(x) >= 2 * plainInk; }, timeout))
            << "name " << nameInkRows(x) << " rows high, at 1: " << plainInk;
        EXPECT_NE(x.run("xdotool getwindowgeometry " + std::to_string(window)).find("Geometry: 800x600"),
                  std::string::npos);
        // As drawn, against the window's white: the log's frame (its top edge, halfway across,
        // the first thing down that column) and the "Start" button's left edge (the first thing
        // after the ring round "Generate" and the space beside it) reach 3:1.
        const std::string column = x.grab(400, 0, 1, 600);
        std::size_t frame = 0;
        while (frame + 3 <= column.size() && column.substr(frame, 3) == white) frame += 3;
        ASSERT_LT(frame, column.size()) << "no log frame";
        EXPECT_GE(contrast(column.substr(frame, 3), white), 3.0) << "log frame";
        const std::string line = ringLine();
        std::size_t edge = 0;
        for (std::size_t px = 0; px + 3 <= line.size(); px += 3)
            if (near(line.substr(px, 3), accent) == 1) edge = px + 3;
        while (edge + 3 <= line.size() && line.substr(edge, 3) != white) edge += 3;
        while (edge + 3 <= line.size() && line.substr(edge, 3) == white) edge += 3;
        ASSERT_LT(edge, line.size()) << "no button after the ring";
        EXPECT_GE(contrast(line.substr(edge, 3), white), 3.0) << "button edge";
        // "Generate" grew to hold its larger caption: from the ring's left side to 4 units before
        // "Start", wider than its 100 units.
        std::size_t ring = 0;
        while (ring + 3 <= line.size() && near(line.substr(ring, 3), accent) == 0) ring += 3;
        const int wide = int(edge / 3) - 4 - int(ring / 3);
        EXPECT_GT(wide, 104) << "\"Generate\" is " << wide << " pixels wide";
        // Held down, "Start" has the accent on its edge (a line one unit wide, which may fall across
        // two pixels: the accent's green shows in them, where the edge and the fill are grey).
        const int startX = int(edge / 3);
        x.run("xdotool mousemove --sync " + std::to_string(startX + 20) + " 24 mousedown 1");
        auto green = [&] {
            const std::string around = x.grab(startX - 1, 24, 3, 1);
            for (std::size_t px = 0; px + 3 <= around.size(); px += 3) {
                const int r = (unsigned char)around[px], g = (unsigned char)around[px + 1], b = (unsigned char)around[px + 2];
                if (g > r + 30 && g > b + 15) return true;
            }
            return false;
        };
        EXPECT_TRUE(waitFor(green, timeout)) << "a pressed button's edge is not the accent";
        x.run("xdotool mouseup 1");
        EXPECT_EQ(run.close(), "");
    }
    portal::useBus(std::nullopt);
}

// Sets environment variables for as long as it lives, then puts back what was there.
class ScopedEnvironment {
public:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The chain a GNOME desktop runs, with Debian's own programs: gsettings writes color-scheme
// through dconf, the GTK backend of xdg-desktop-portal reads it, the portal tells the window. On
// a private bus that starts them as a session's bus does, with a home of its own; at start and
// live.
TEST(Application, FollowsColorSchemeThroughTheDesktopsOwnPortal) {
    for (const char* program : {"/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gtk",
                                "/usr/libexec/dconf-service", "/usr/bin/gsettings", "/usr/bin/gdbus"})
        if (!fs::exists(program)) GTEST_SKIP() << program << " is not installed (scripts/deps test)";
    e2e::Run run("application_test.portal");
    const e2e::XServer& x = run.x;
    std::string error;
    ASSERT_TRUE(run.x.start(error)) << error;
    const fs::path home = run.root / "home", config = home / ".config", runtime = run.root / "runtime";
    fs::create_directories(config);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    ScopedEnvironment env;
    // What the bus hands the services it starts: the display (the GTK backend needs one), the
    // private home, and GNOME as the desktop, so the portal picks the GTK backend.
    env.set("DISPLAY", x.display());
    env.set("HOME", home.string());
    env.set("XDG_CONFIG_HOME", config.string());
    env.set("XDG_RUNTIME_DIR", runtime.string());
    env.set("XDG_CURRENT_DESKTOP", "GNOME");
    env.set("GSETTINGS_BACKEND", "dconf");
    env.set("NO_AT_BRIDGE", "1");  // no accessibility bus to start: this is about the portal
    portal::PrivateBus bus(true);
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    portal::useBus(bus.address);
    const std::string session = "DBUS_SESSION_BUS_ADDRESS='" + bus.address + "' XDG_RUNTIME_DIR='" + runtime.string() + "' ";
    auto scheme = [&](const char* value) {
        return x.run(session + "gsettings set org.gnome.desktop.interface color-scheme " + value + " 2>&1");
    };
    const std::string read = session +
                             "timeout 10 gdbus call --session --dest org.freedesktop.portal.Desktop "
                             "--object-path /org/freedesktop/portal/desktop --method "
                             "org.freedesktop.portal.Settings.Read org.freedesktop.appearance color-scheme 2>&1";
    EXPECT_EQ(scheme("prefer-dark"), "");
    // The portal started and answering (it is slow to start the first time: not the launcher's
    // concern here), or there is nothing to test.
    std::string answer;
    const bool up = waitFor([&] { return (answer = x.run(read)).find("uint32 1") != std::string::npos; },
                            20s * e2e::slowdown());
    if (!up) GTEST_SKIP() << "the desktop portal did not start: " << answer;

    ASSERT_TRUE(run.launcher.start(x, run.work, run.root / "launcher", error)) << error;
    run.window = run.launcher.waitForWindow(10s * e2e::slowdown());
    ASSERT_NE(run.window, 0u) << run.launcher.errors();
    EXPECT_TRUE(waitForBackground(x, kDark, 5s * e2e::slowdown())) << "shows " << palette(x.grab(2, 2, 1, 1));
    EXPECT_EQ(scheme("default"), "");
    EXPECT_TRUE(waitForBackground(x, kLight, 5s * e2e::slowdown())) << "shows " << palette(x.grab(2, 2, 1, 1));
    EXPECT_EQ(scheme("prefer-dark"), "");
    EXPECT_TRUE(waitForBackground(x, kDark, 5s * e2e::slowdown())) << "shows " << palette(x.grab(2, 2, 1, 1));
    EXPECT_EQ(run.close(), "");
    bus.stop();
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
