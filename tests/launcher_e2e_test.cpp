// The real launcher binary under its own Xvfb server: the window as the X server sees it, the one
// line on standard output, a real click, and a real close request.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTitle = e2e::kTitle;

// A window id as X tools take it.
std::string hex(unsigned long window) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    return id;
}

// A working directory for one run of the launcher, and a private Xvfb server for it.
class Launcher : public ::testing::Test {
protected:
    // Starts the server, then the launcher on it in `dir`; its window once it shows, or 0.
    unsigned long start() {
        std::string error;
        const unsigned long window = run.start(error);
        EXPECT_NE(window, 0u) << error;
        return window;
    }

    // Runs an X tool against the server, its errors dropped.
    std::string xtool(const std::string& command) { return run.x.run(command + " 2>/dev/null"); }

    e2e::Run run{std::string("launcher_e2e.") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path& dir = run.work;
    const e2e::XServer& x = run.x;
    e2e::Launcher& launcher = run.launcher;
};

TEST_F(Launcher, WithoutCatalogueReportsOnceAndStillShowsTheWindow) {
    const unsigned long window = start();
    ASSERT_NE(window, 0u);
    // Written and flushed before the window was shown.
    EXPECT_EQ(launcher.output(), "Error while loading projects\n");

    std::string info = xtool("xwininfo -id " + hex(window));
    EXPECT_NE(info.find("Width: 800\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 600\n"), std::string::npos) << info;
    EXPECT_NE(xtool("xprop -id " + hex(window) + " WM_NAME").find("\"" + kTitle + "\""), std::string::npos);
    EXPECT_NE(xtool("xprop -id " + hex(window) + " _NET_WM_NAME").find("\"" + kTitle + "\""), std::string::npos);
    // A stable class for task bars to group by and match to the desktop entry, and an icon.
    EXPECT_EQ(xtool("xprop -id " + hex(window) + " WM_CLASS"),
              "WM_CLASS(STRING) = \"zarvik-launcher\", \"org.zarvik.ProjectLauncher\"\n");
    const std::string icon = xtool("xprop -id " + hex(window) + " _NET_WM_ICON");
    EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 200);
    EXPECT_NE(icon.find("Icon (64 x 64)"), std::string::npos) << icon.substr(0, 200);

    EXPECT_EQ(run.close(), "");
    EXPECT_EQ(launcher.output(), "Error while loading projects\n");
}

TEST_F(Launcher, ClickOnAButtonWritesItsLineToTheLog) {
    // One-letter names keep the first row's "Generate" button between x = 60 and 140.
    std::ofstream(dir / "projects.json") << R"([{"path": "/home/dev/A"}, {"path": "B", "version": 2}])";
    const unsigned long window = start();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(launcher.output(), "");

    // The log area: the bottom 100 pixels of the window, above the horizontal scroll bar;
    // and the list area above it.
    auto logArea = [&] { return x.grab(0, 480, 800, 100); };
    auto listArea = [&] { return x.grab(0, 0, 800, 470); };
    xtool("xdotool mousemove --sync 700 300");  // over the list's empty part, hovering nothing
    std::this_thread::sleep_for(200ms);
    const std::string logBefore = logArea();
    const std::string listBefore = listArea();
    ASSERT_EQ(logBefore.size(), 800u * 100u * 3u);
    xtool("xdotool mousemove --sync 100 24 click 1 mousemove --sync 700 300");
    std::string logAfter = logBefore;
    for (int i = 0; i < 100 && logAfter == logBefore; ++i) {
        std::this_thread::sleep_for(50ms);
        logAfter = logArea();
    }
    EXPECT_TRUE(logAfter != logBefore) << "the log area did not change after the click";
    // The rows look as before: the press changed nothing but the log.
    std::string listAfter = listArea();
    for (int i = 0; i < 40 && listAfter != listBefore; ++i) {
        std::this_thread::sleep_for(50ms);
        listAfter = listArea();
    }
    EXPECT_TRUE(listAfter == listBefore) << "the list area changed";

    // The log's real text: select it all and copy it, then read the clipboard. A press on the
    // second row's "Start" follows, so a click that logged another button's text fails here.
    xtool("xdotool mousemove --sync 170 68 click 1 mousemove --sync 700 300");
    const std::string expected = "Generate Project: A\nStart Project B\n";
    // A click in the log gives it the keys; the keys follow at once, as a tool sends them.
    xtool("xdotool mousemove --sync 400 530 click 1 key ctrl+a ctrl+c");
    std::string copied;
    const auto deadline = std::chrono::steady_clock::now() + 5s * e2e::slowdown();
    while ((copied = xtool(std::string(TEST_BINARY_DIR) + "/tests/read_selection CLIPBOARD")) != expected &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(copied, expected);

    EXPECT_EQ(run.close(), "");
    EXPECT_EQ(launcher.output(), "");
}

TEST_F(Launcher, WithoutADisplaySaysSoOnStandardErrorAndFails) {
    std::ofstream(dir / "projects.json") << "[]";
    std::string error;
    ASSERT_TRUE(launcher.startWithoutDisplay(dir, run.root / "launcher", error)) << error;
    std::optional<int> status = launcher.waitExit(10s * e2e::slowdown());
    EXPECT_EQ(status, 1);
    EXPECT_EQ(launcher.output(), "");
    std::string err = launcher.errors();
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // exactly one line
}

}  // namespace
