// The real launcher under its own Xvfb, driven with real X events (xdotool), behaving as a native
// window does: where the keyboard focus goes on clicks, that the keyboard reaches the log, Page
// Up/Down and Home/End in the list, word and line selection, the primary selection, the window's
// minimum size, input at machine speed, and large pictures that never stall the window. The log's
// text is read as a user would get it: selected, copied, and read from the X clipboard.
#include "e2e_support.h"
#include "png_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The light palette's colours on screen (no desktop portal: light).
const std::string kBackground("\xf3\xf3\xf5", 3);
const std::string kButton("\xde\xdf\xe3", 3);
const std::string kField("\xff\xff\xff", 3);
const std::string kFocus("\x2f\x6f\xd6", 3);

// The rows: the window at the screen's origin, content inset 4, rows 40 high and 4 apart.
int rowTop(int row) { return 4 + 44 * row; }

// Reads `read` until it gives `expected` or a few seconds pass; what it gave last.
std::string eventually(const std::function<std::string()>& read, const std::string& expected,
                       std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = Clock::now() + timeout * e2e::slowdown();
    std::string got = read();
    while (got != expected && Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        got = read();
    }
    return got;
}

// Whether `read` gives something other than `before` within a few seconds.
bool changes(const std::function<std::string()>& read, const std::string& before) {
    const auto deadline = Clock::now() + 5s * e2e::slowdown();
    while (Clock::now() < deadline) {
        if (read() != before) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::string repeat(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

class Behaviour : public ::testing::Test {
protected:
    Behaviour() {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no portal: the light palette
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override { stop(); }

    // Starts a server and the launcher on `catalogue` (at content scale `scale`), and waits until
    // its window shows the rows.
    void start(const std::string& catalogue, int scale = 1) {
        std::ofstream(run.work / "projects.json") << catalogue;
        std::string error;
        ASSERT_NE(run.start(error, scale), 0u) << error;
        ASSERT_EQ(eventually([&] { return x.grab(2, 2, 1, 1); }, kBackground), kBackground);
        xdo("mousemove --sync 790 " + std::to_string(rowTop(0) + 20));  // hovering nothing
        std::this_thread::sleep_for(200ms);
    }
    // Waits until the launcher has handled what it was sent and drawn it: all its threads asleep.
    void settle() {
        EXPECT_TRUE(e2e::waitUntilIdle(run.launcher.pid(), 300ms, 10s * e2e::slowdown())) << "never idle";
    }
    // Closes the window and checks that the launcher ends cleanly.
    void stop() { EXPECT_EQ(run.close(), ""); }

    // Runs xdotool. (Its "mousemove --sync" waits for the pointer to move: never to where it is.)
    std::string xdo(const std::string& arguments) { return x.run("xdotool " + arguments + " 2>/dev/null"); }
    std::string selection(const char* which) {
        return x.run(std::string(TEST_BINARY_DIR) + "/tests/read_selection " + which + " 2>/dev/null");
    }
    // Clicks at (px, py) and waits for the click to be handled... as far as X is concerned.
    void click(int px, int py) { xdo("mousemove --sync " + std::to_string(px) + " " + std::to_string(py) + " click 1"); }

    // [first, last] x of each button of `row`, left to right, read from the screen.
    std::vector<std::pair<int, int>> buttons(int row, int width = 800) {
        const std::string line = x.grab(0, rowTop(row) + 6, width, 1);
        std::vector<std::pair<int, int>> runs;
        for (int px = 0; px < width; ++px)
            if (line.substr(std::size_t(px) * 3, 3) == kButton) {
                if (runs.empty() || runs.back().second != px - 1) runs.push_back({px, px});
                else runs.back().second = px;
            }
        return runs;
    }
    // The middle of button `column` of `row`.
    std::pair<int, int> button(int row, int column) {
        const auto runs = buttons(row);
        EXPECT_GT(runs.size(), std::size_t(column)) << "row " << row;
        if (runs.size() <= std::size_t(column)) return {0, 0};
        return {(runs[std::size_t(column)].first + runs[std::size_t(column)].second) / 2, rowTop(row) + 20};
    }
    void press(int row, int column) {
        const auto [px, py] = button(row, column);
        click(px, py);
        xdo("mousemove --sync 790 " + std::to_string(rowTop(0) + 20));
    }

    // The log field's top and bottom rows on screen (white, in the window's lower part), read at
    // x = `at` of a window `height` high.
    std::pair<int, int> logField(int height = 600, int at = 400) {
        const std::string column = x.grab(at, 0, 1, height);
        int top = -1, bottom = -1;
        for (int py = height - 1; py >= 0; --py)
            if (column.substr(std::size_t(py) * 3, 3) == kField) {
                if (bottom < 0) bottom = py;
                top = py;
            } else if (bottom >= 0) {
                break;
            }
        return {top, bottom};
    }

    // The log's whole text, selected and copied with the keyboard after a click on the log's empty
    // part (which moves the keyboard focus there), read from the clipboard; once it is `expected`,
    // or after a few seconds.
    std::string logText(const std::string& expected) {
        return eventually([&] { return copyLog(); }, expected);
    }
    // The same once it holds `lines` lines.
    std::string logLines(int lines) {
        std::string text;
        const auto deadline = Clock::now() + 5s * e2e::slowdown();
        do text = copyLog();
        while (std::count(text.begin(), text.end(), '\n') != lines && Clock::now() < deadline);
        return text;
    }
    // Each copy clicks 40 pixels away from the one before, so that copies in quick succession
    // (a test waiting for the log to fill) are never taken for a double click, which would select
    // a word under the pointer instead of leaving Ctrl+A's selection alone.
    std::string copyLog() {
        const int below = logField().second - 20;
        const int x = (copies_++ % 2) ? 660 : 700;
        xdo("mousemove 790 " + std::to_string(rowTop(0) + 20) + " mousemove --sync " + std::to_string(x) + " " +
            std::to_string(below) + " click 1 key ctrl+a ctrl+c");
        return selection("CLIPBOARD");
    }
    int copies_ = 0;

    e2e::Run run{std::string("window_behaviour.") +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const e2e::XServer& x = run.x;
};

const char* const kSample = R"([{"path": "/home/dev/Orbit/"}, {"path": "Nebula"}, {"path": "Comet"}])";

// A press in the log, a drag selecting in it, and a press on empty space in the list each take the
// keyboard focus from the button that had it: Return and Space then press nothing.
TEST_F(Behaviour, APressInTheLogOrOnEmptySpaceTakesTheFocusFromTheButton) {
    const char* const ways[] = {"a click in the log", "a drag in the log", "a click on empty space in the list"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        ASSERT_NO_FATAL_FAILURE(start(kSample));
        press(0, 1);  // Orbit's "Start"
        xdo("key Tab");  // the ring on Orbit's "X"
        const auto [top, bottom] = logField();
        const std::string middle = std::to_string((top + bottom) / 2);
        if (way == ways[0]) xdo("mousemove --sync 300 " + middle + " click 1");
        if (way == ways[1]) xdo("mousemove --sync 10 " + std::to_string(top + 12) + " mousedown 1 mousemove --sync 120 " + middle + " mouseup 1");
        if (way == ways[2]) xdo("mousemove --sync 700 300 click 1");
        xdo("key Return space");
        EXPECT_EQ(logText("Start Project Orbit\n"), "Start Project Orbit\n");
        stop();
    }
}

// Tab reaches the log after the buttons (Shift+Tab from the first button too), which then shows
// the ring and takes the keyboard: the page keys scroll, Shift selects, Ctrl+A and Ctrl+C copy,
// Return and Space do nothing.
TEST_F(Behaviour, TheKeyboardReachesTheLog) {
    ASSERT_NO_FATAL_FAILURE(start(R"([{"path": "A"}, {"path": "B"}])"));
    const auto [top, bottom] = logField();
    auto view = [&, top = top, bottom = bottom] { return x.grab(10, top + 2, 700, bottom - top - 20); };
    const std::string blank = view();
    xdo("key Tab");
    xdo("key --repeat 30 Return");  // thirty lines from the first button
    ASSERT_TRUE(changes(view, blank));
    settle();
    const std::string firstLines = view();
    xdo("key Tab Tab Tab Tab Tab Tab");  // past the six buttons
    auto ring = [&, top = top] {  // the ring's colour, or something near it where it is blended, on the frame
        const std::string edge = x.grab(400, top - 4, 1, 6);
        for (std::size_t i = 0; i < edge.size(); i += 3) {
            bool near = true;
            for (int c = 0; c < 3; ++c) near = near && std::abs(int((unsigned char)edge[i + c]) - int((unsigned char)kFocus[c])) < 24;
            if (near) return std::string("ring");
        }
        return std::string("no ring");
    };
    EXPECT_EQ(eventually(ring, "ring"), "ring") << "no ring on the log";
    xdo("key Next");
    EXPECT_TRUE(changes(view, firstLines)) << "Page Down did not scroll the log";
    xdo("key ctrl+Home");
    EXPECT_TRUE(eventually(view, firstLines) == firstLines) << "Ctrl+Home did not scroll back";
    xdo("key shift+Down shift+Down");
    EXPECT_EQ(eventually([&] { return selection("PRIMARY"); }, repeat("Generate Project: A\n", 2)),
              repeat("Generate Project: A\n", 2));
    xdo("key Return space ctrl+a ctrl+c");
    EXPECT_EQ(eventually([&] { return selection("CLIPBOARD"); }, repeat("Generate Project: A\n", 30)),
              repeat("Generate Project: A\n", 30));
    // Tab wraps to the first button; one more line, then Shift+Tab back to the log and copy.
    xdo("key Tab Return shift+Tab ctrl+a ctrl+c");
    EXPECT_EQ(eventually([&] { return selection("CLIPBOARD"); }, repeat("Generate Project: A\n", 31)),
              repeat("Generate Project: A\n", 31));
}

// Page Down, Page Up, Home and End move the focus by rows in the list, keeping the column, and the
// list follows.
TEST_F(Behaviour, PageKeysAndHomeAndEndMoveTheFocusByRows) {
    std::string catalogue = "[";
    for (int i = 0; i < 50; ++i) {
        char entry[48];
        std::snprintf(entry, sizeof entry, "%s{\"path\": \"P%02d\"}", i ? ", " : "", i);
        catalogue += entry;
    }
    ASSERT_NO_FATAL_FAILURE(start(catalogue + "]"));
    xdo("key Tab Tab End");  // P00's "Start", then the last row
    auto ringInList = [&] {
        const std::string list = x.grab(0, 0, 800, logField().first - 10);
        for (std::size_t i = 0; i + 3 <= list.size(); i += 3)
            if (list.compare(i, 3, kFocus) == 0) return std::string("ring");
        return std::string("no ring");
    };
    EXPECT_EQ(eventually(ringInList, "ring"), "ring") << "the list did not follow the focus to the end";
    xdo("key Return Home Return Next Return Next Prior Return");
    const std::string log = logLines(4);
    std::vector<std::string> lines;
    for (std::size_t at = 0, next; (next = log.find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(log.substr(at, next - at));
    ASSERT_EQ(lines.size(), 4u) << log;
    EXPECT_EQ(lines[0], "Start Project P49");
    EXPECT_EQ(lines[1], "Start Project P00");
    const int page = std::atoi(lines[2].c_str() + std::string("Start Project P").size());
    EXPECT_TRUE(lines[2].starts_with("Start Project P")) << lines[2];
    EXPECT_GE(page, 8);  // about ten rows of 44 show above the log
    EXPECT_LE(page, 12);
    EXPECT_EQ(lines[3], lines[2]);  // Page Down then Page Up: the same row
}

// A click on a button gives it the keyboard focus, ring or not: Return and Space then press it.
TEST_F(Behaviour, ReturnAndSpacePressTheButtonAClickFocused) {
    ASSERT_NO_FATAL_FAILURE(start(kSample));
    press(1, 0);  // Nebula's "Generate", then the pointer away
    xdo("key Return space");
    const std::string expected = repeat("Generate Project: Nebula\n", 3);
    EXPECT_EQ(logText(expected), expected);
}

// The arrows stop at the list's ends: Up and Left on the first button stay there, as do Down and
// Right on the last row's last button.
TEST_F(Behaviour, TheArrowsStopAtTheListsEnds) {
    ASSERT_NO_FATAL_FAILURE(start(kSample));
    xdo("key Tab Up Left Return End Down Right Right Right Down Return");
    const std::string expected = "Generate Project: Orbit\nDelete Project Comet\n";
    EXPECT_EQ(logText(expected), expected);
}

// Letters typed on the keyboard reach the list as text: the focus moves to the row whose name
// begins with them, in any case, and Return and Space press its button.
TEST_F(Behaviour, TypingANameFindsItsRow) {
    ASSERT_NO_FATAL_FAILURE(start(kSample));
    xdo("type --delay 50 nE");  // Nebula, from nothing focused: its "Generate"
    xdo("key Return space");
    const std::string expected = repeat("Generate Project: Nebula\n", 2);
    EXPECT_EQ(logText(expected), expected);
}

// Double-click selects a word, triple-click the line, a drag after a double-click extends by
// words; each selection becomes the primary selection, while the clipboard keeps what Ctrl+C put
// there.
TEST_F(Behaviour, DoubleAndTripleClicksSelectWordsAndLinesAsThePrimarySelection) {
    // Wide runs of spaces make the words easy to find on screen.
    ASSERT_NO_FATAL_FAILURE(start(R"([{"path": "Alpha      Beta      Gamma"}])"));
    press(0, 1);
    const std::string line = "Start Project Alpha      Beta      Gamma";
    ASSERT_EQ(logText(line + "\n"), line + "\n");  // and the clipboard holds the whole log

    // The first line's ink, in clusters split by gaps of ten pixels or more: "Start Project Alpha",
    // "Beta", "Gamma".
    const int top = logField().first;
    const std::string band = x.grab(0, top, 800, 20);
    std::vector<std::pair<int, int>> words;
    int inkTop = 20, inkBottom = 0;
    for (int px = 0; px < 800; ++px) {
        bool ink = false;
        for (int py = 0; py < 20; ++py)
            if ((unsigned char)band[std::size_t(py * 800 + px) * 3] < 0x80) ink = true, inkTop = std::min(inkTop, py), inkBottom = std::max(inkBottom, py);
        if (!ink) continue;
        if (words.empty() || px - words.back().second > 10) words.push_back({px, px});
        else words.back().second = px;
    }
    ASSERT_EQ(words.size(), 3u);
    const std::string y = std::to_string(top + (inkTop + inkBottom) / 2);
    auto at = [&](std::size_t word, bool end = false) {
        return std::to_string(end ? words[word].second - 2 : (words[word].first + words[word].second) / 2) + " " + y;
    };
    auto primary = [&](const std::string& expected) {
        return eventually([&] { return selection("PRIMARY"); }, expected);
    };
    auto pause = [&] {  // away, and long enough for the next clicks to count afresh
        xdo("mousemove --sync 790 " + std::to_string(rowTop(0) + 20));
        std::this_thread::sleep_for(400ms);
    };

    xdo("mousemove --sync " + at(1) + " click --repeat 2 --delay 40 1");
    EXPECT_EQ(primary("Beta"), "Beta");
    EXPECT_EQ(selection("CLIPBOARD"), line + "\n");  // a selection leaves the clipboard alone
    pause();
    xdo("mousemove --sync " + at(1) + " click --repeat 3 --delay 40 1");
    EXPECT_EQ(primary(line + "\n"), line + "\n");
    pause();
    xdo("mousemove --sync " + at(1) + " click 1 mousedown 1 mousemove --sync " + at(2) + " mouseup 1");
    EXPECT_EQ(primary("Beta      Gamma"), "Beta      Gamma");
    pause();
    xdo("mousemove --sync " + at(1) + " click 1 mousedown 1 mousemove --sync " + at(0, true) + " mouseup 1");
    EXPECT_EQ(primary("Alpha      Beta"), "Alpha      Beta");
}

// A name that holds a NUL: the log's copy, on the clipboard and as the primary selection alike,
// goes on past it, with U+FFFD in its place, as the label shows it.
TEST_F(Behaviour, ACopyGoesOnPastANul) {
    ASSERT_NO_FATAL_FAILURE(start(R"([{"path": "Nul\u0000After"}])"));
    press(0, 1);
    press(0, 0);
    const std::string both = "Start Project Nul\xEF\xBF\xBD" "After\nGenerate Project: Nul\xEF\xBF\xBD" "After\n";
    EXPECT_EQ(logText(both), both);  // Ctrl+A, Ctrl+C
    EXPECT_EQ(eventually([&] { return selection("PRIMARY"); }, both), both);
}

// The window's minimum size is its content's: the log's five rows and frame, one row of the list,
// and the width of an ordinary row (the median), doubled at content scale 2, and never wider than
// the screen's work area. At that size the first row's buttons and the log show whole.
TEST_F(Behaviour, TheMinimumSizeIsTheContentsWithinTheWorkArea) {
    auto minimum = [&] {
        const std::string hints = x.run("xprop -id " + std::to_string(run.window) + " WM_NORMAL_HINTS");
        const std::size_t at = hints.find("minimum size: ");
        int w = 0, h = 0;
        if (at != std::string::npos) std::sscanf(hints.c_str() + at, "minimum size: %d by %d", &w, &h);
        return std::pair{w, h};
    };
    int widths[2] = {0, 0}, heights[2] = {0, 0};
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        ASSERT_NO_FATAL_FAILURE(start(R"([{"path": "Orbit"}, {"path": "Quasar Deep Field Survey"}, {"path": "B"}])", scale));
        settle();
        const auto [w, h] = minimum();
        widths[scale - 1] = w;
        heights[scale - 1] = h;
        if (scale == 1) {
            // The median row is Orbit's: to the end of its "X", with the window's padding each side.
            const auto orbit = buttons(0);
            ASSERT_EQ(orbit.size(), 3u);
            EXPECT_NEAR(w, orbit[2].second + 1 + 4, 1);
            const auto [top, bottom] = logField();
            // Padding, a row, spacing, the log's frame (its border a pixel outside the white).
            EXPECT_NEAR(h, 4 + 40 + 4 + (bottom - top + 3) + 4, 2);
            const int logHeight = bottom - top;

            // Made that small, the first row and the log still show whole.
            xdo("windowsize --sync " + std::to_string(run.window) + " " + std::to_string(w) + " " + std::to_string(h));
            settle();
            const auto small = buttons(0, w);
            ASSERT_EQ(small.size(), 3u);
            EXPECT_EQ(small[0].second - small[0].first + 1, 100);
            EXPECT_EQ(small[1].second - small[1].first + 1, 100);
            const auto [smallTop, smallBottom] = logField(h, w / 2);
            EXPECT_EQ(smallBottom - smallTop, logHeight);
            EXPECT_GE(smallTop, rowTop(1));
        }
        stop();
    }
    EXPECT_NEAR(widths[1], 2 * widths[0], 2);
    EXPECT_NEAR(heights[1], 2 * heights[0], 3);

    // Rows far wider than the screen: the minimum stops at its work area (the whole screen here).
    std::string catalogue = "[";
    for (int i = 0; i < 3; ++i) catalogue += std::string(i ? ", " : "") + "{\"path\": \"" + std::string(400, char('a' + i)) + "\"}";
    ASSERT_NO_FATAL_FAILURE(start(catalogue + "]"));
    settle();
    EXPECT_EQ(minimum().first, 1280);
}

// Bursts with nothing between their events, as test tools, voice control and switch access send
// them: a hundred clicks on Orbit's "Generate", then four Tabs to Nebula's "Start" and a hundred
// Returns. Every click's line, then every Return's, in that order: no key press of a burst is
// lost, however many share a millisecond.
TEST_F(Behaviour, InputAtMachineSpeedArrivesWholeAndInOrder) {
    ASSERT_NO_FATAL_FAILURE(start(kSample));
    const auto [px, py] = button(0, 0);
    xdo("mousemove --sync " + std::to_string(px) + " " + std::to_string(py) +
        " click --repeat 100 --delay 0 1 key --delay 0 Tab Tab Tab Tab " + repeat("Return ", 100));
    const std::string expected = repeat("Generate Project: Orbit\n", 100) + repeat("Start Project Nebula\n", 100);
    EXPECT_EQ(logText(expected), expected);
}

// A key held down repeats as in native toolkits: Return presses the focused button again and
// again (the X server repeats a held key after about 660 ms, 25 times a second).
TEST_F(Behaviour, AHeldReturnPressesAgain) {
    ASSERT_NO_FATAL_FAILURE(start(kSample));
    xdo("key Tab Tab keydown Return sleep 1.5 keyup Return");  // Orbit's "Start"
    settle();
    std::string log;
    const auto deadline = Clock::now() + 5s * e2e::slowdown();
    do log = copyLog();
    while (std::count(log.begin(), log.end(), '\n') < 3 && Clock::now() < deadline);
    const auto lines = std::count(log.begin(), log.end(), '\n');
    EXPECT_GE(lines, 3) << log;
    EXPECT_EQ(log, repeat("Start Project Orbit\n", int(lines)));
}

// The largest picture there is shows, and while it decodes (seconds of work) a click is answered
// at once: its line is in the log while the picture is still being decoded.
TEST_F(Behaviour, ALargePictureShowsAndNeverStallsTheWindow) {
    const std::string png = pngwriter::solid(16384, 16384, 255, 0, 0);
    std::ofstream(run.work / "A.png", std::ios::binary).write(png.data(), std::streamsize(png.size()));
    ASSERT_NO_FATAL_FAILURE(start(R"([{"path": "A"}, {"path": "B"}])"));
    auto iconCentre = [&] { return x.grab(20, rowTop(0) + 20, 1, 1); };
    ASSERT_EQ(iconCentre(), kBackground) << "decoded before the test could click";
    const auto [top, bottom] = logField();
    auto log = [&, top = top] { return x.grab(8, top + 2, 300, 16); };
    const std::string empty = log();
    press(1, 1);  // B's "Start"
    const std::string after = eventually([&] { return log() != empty ? std::string("changed") : std::string(); }, "changed");
    const std::string stillDecoding = iconCentre();
    EXPECT_EQ(after, "changed") << "the click was not answered";
    EXPECT_EQ(stillDecoding, kBackground) << "the picture was done before the click was answered";
    const std::string red("\xff\x00\x00", 3);
    EXPECT_EQ(eventually(iconCentre, red, 60000ms), red) << "the picture never showed";
    EXPECT_EQ(logText("Start Project B\n"), "Start Project B\n");
}

}  // namespace
