// The keyboard focus over the launcher's rows, driven headless with GLFW key codes: Tab, Shift+Tab
// and the arrows move it in reading order, Enter and Space press the focused button exactly as a
// click does, the ring shows, the list scrolls to the focus; the wheel scrolls the list and, with
// Shift, the log sideways.
#include "toolkit/platform/keys.h"
#include "toolkit/widgets/focus.h"

#include "toolkit/testing/headless.h"
#include "toolkit/widgets/widgets.h"
#include "window/activity_log.h"
#include "window/project_rows.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The launcher's window over `count` projects named A, B, C, ... (then A1, B1, ...), headless.
struct Screen {
    explicit Screen(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            projects.push_back({std::string(1, char('A' + i % 26)) + (i >= 26 ? std::to_string(i / 26) : ""), 1});
        window::refreshProjects(*projectList, projects, logMessage);
        screen.setContent(std::make_shared<toolkit::Border>(logText, std::make_shared<toolkit::VScroll>(projectList)));
        screen.frame();
        screen.frame();
    }
    toolkit::Button& button(std::size_t row, std::size_t column) {
        auto& r = static_cast<toolkit::HBox&>(*projectList->children().at(row));
        return static_cast<toolkit::Button&>(*r.children().at(2 + column));
    }
    // Presses each key of `keys`: "T" Tab, "S" Shift+Tab, "<>^v" arrows, "E" Enter, "K" keypad
    // Enter, " " Space.
    void type(const std::string& keys) {
        for (char k : keys) {
            int mods = 0, key = 0;
            switch (k) {
            case 'T': key = GLFW_KEY_TAB; break;
            case 'S': key = GLFW_KEY_TAB; mods = GLFW_MOD_SHIFT; break;
            case '<': key = GLFW_KEY_LEFT; break;
            case '>': key = GLFW_KEY_RIGHT; break;
            case '^': key = GLFW_KEY_UP; break;
            case 'v': key = GLFW_KEY_DOWN; break;
            case 'E': key = GLFW_KEY_ENTER; break;
            case 'K': key = GLFW_KEY_KP_ENTER; break;
            case ' ': key = GLFW_KEY_SPACE; break;
            default: FAIL() << "no key " << k;
            }
            toolkit::FocusKey focusKey;
            ASSERT_TRUE(toolkit::focusKeyFor(key, GLFW_PRESS, mods, focusKey)) << k;
            screen.typeKey(focusKey);
        }
        screen.frame();
    }
    // The scroll position of the child window whose name holds `label` ("scroll" or "text").
    static ImVec2 scrollOf(const char* label) {
        const std::string tag = std::string("/") + label + "_";
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::strstr(w->Name, tag.c_str())) return w->Scroll;
        ADD_FAILURE() << "no window " << label;
        return ImVec2(-1, -1);
    }
    // How many vertices of this frame are drawn in the focus ring's colour.
    std::size_t ringVertices() {
        const ImU32 ring = ImGui::GetColorU32(screen.context().theme->focus);
        std::size_t n = 0;
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) n += v.col == ring;
        return n;
    }

    std::vector<catalogue::Project> projects;
    std::shared_ptr<toolkit::TextArea> logText = window::makeLogText();
    window::LogFunction logMessage = window::makeLogMessage(logText);
    std::shared_ptr<toolkit::VBox> projectList = std::make_shared<toolkit::VBox>();
    toolkit::Headless screen{ImVec2(800, 600)};
};

TEST(Focus, KeysMoveInReadingOrderAndPressOnce) {
    struct Case {
        const char* keys;
        const char* log;
    } cases[] = {
        {"TTTTTTE", "Delete Project B\n"},                   // third button of the second row
        {"T ", "Generate Project: A\n"},                     // Tab from nothing: the first
        {"TTK", "Start Project A\n"},                        // keypad Enter
        {"SE", "Delete Project C\n"},                        // Shift+Tab from nothing: the last
        {"TSE", "Delete Project C\n"},                       // wraps backwards
        {"TTTTTTTTTTE", "Generate Project: A\n"},            // ... and forwards, after nine
        {"v>>v ", "Delete Project B\n"},                     // Down into the same column
        {"T<^<EE", "Start Project B\nStart Project B\n"},    // one line per press
        {"TT>>>>>STv ", "Generate Project: A\n"},            // Down from the last row wraps
        {"vv^^ ", "Generate Project: C\n"},                  // ... and Up from the first
        {"E ", ""},                                          // nothing focused: nothing pressed
        {"TETETE", "Generate Project: A\nStart Project A\nDelete Project A\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Screen s(3);
        s.type(c.keys);
        EXPECT_EQ(s.logText->text(), c.log);
    }
}

TEST(Focus, RingShowsForTheKeyboardAndAClickMovesTheFocusQuietly) {
    Screen s(3);
    EXPECT_EQ(s.ringVertices(), 0u);
    s.type("TTTT");
    EXPECT_GT(s.ringVertices(), 0u);

    // A click presses once and takes the focus without a ring; Enter then presses nothing,
    // while Tab goes on from the clicked button.
    const toolkit::Rect start = *s.button(2, 1).lastRect();
    s.screen.click(ImVec2((start.min.x + start.max.x) / 2, (start.min.y + start.max.y) / 2));
    s.screen.moveMouse(ImVec2(-100, -100));
    EXPECT_EQ(s.ringVertices(), 0u);
    s.type("E");
    EXPECT_EQ(s.logText->text(), "Start Project C\n");
    s.type("TE");
    EXPECT_EQ(s.logText->text(), "Start Project C\nDelete Project C\n");
    EXPECT_GT(s.ringVertices(), 0u);
}

TEST(Focus, TheListScrollsToTheFocus) {
    Screen s(40);
    const float listBottom = s.logText->lastViewRect().min.y;
    EXPECT_EQ(Screen::scrollOf("scroll").y, 0);
    for (int i = 0; i <= 3 * 30; ++i) s.screen.typeKey(toolkit::FocusKey::next);  // row 30's first button
    s.type("");
    ASSERT_TRUE(s.button(30, 0).lastRect());
    const toolkit::Rect focused = *s.button(30, 0).lastRect();
    EXPECT_GT(focused.min.y, 0);
    EXPECT_LE(focused.max.y, listBottom);
    EXPECT_GT(Screen::scrollOf("scroll").y, 0);
    s.type("E");
    EXPECT_EQ(s.logText->text(), "Generate Project: E1\n");

    s.type("SSSSSSSSS");  // back to row 27 and down to row 28: in view, nothing to scroll
    const float scrolled = Screen::scrollOf("scroll").y;
    s.type("v");
    EXPECT_EQ(Screen::scrollOf("scroll").y, scrolled);
    // Round the end to the first row: the list goes back to the top.
    for (int i = 0; i < 3 * (40 - 28); ++i) s.screen.typeKey(toolkit::FocusKey::next);
    s.type("");
    EXPECT_EQ(Screen::scrollOf("scroll").y, 0);
}

TEST(Focus, WheelScrollsTheListAndShiftWheelTheLogSideways) {
    Screen s(40);
    s.logMessage(std::string(400, 'w'));
    s.screen.frame();
    const toolkit::Rect log = s.logText->lastViewRect();
    s.screen.moveMouse(ImVec2(400, 100));
    s.screen.wheel(-3);
    EXPECT_GT(Screen::scrollOf("scroll").y, 0);
    EXPECT_EQ(Screen::scrollOf("text").x, 0);

    s.screen.moveMouse(ImVec2((log.min.x + log.max.x) / 2, (log.min.y + log.max.y) / 2));
    const float listScroll = Screen::scrollOf("scroll").y;
    s.screen.wheel(-3, true);
    EXPECT_GT(Screen::scrollOf("text").x, 0);
    EXPECT_EQ(Screen::scrollOf("text").y, 0);
    EXPECT_EQ(Screen::scrollOf("scroll").y, listScroll);
}

}  // namespace
