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

// The launcher's window over `count` projects named A, B, C, ... (then A1, B1, ...), or over
// projects of the names given, headless.
struct Screen {
    explicit Screen(std::size_t count) : Screen(lettered(count)) {}
    explicit Screen(const std::vector<std::string>& names) {
        for (const std::string& name : names) projects.push_back({"/home/dev/" + name, 1});
        launcher::refreshProjects(*projectList, projects, logMessage);
        screen.setContent(std::make_shared<toolkit::Border>(logText, std::make_shared<toolkit::VScroll>(projectList)));
        screen.frame();
        screen.frame();
    }
    static std::vector<std::string> lettered(std::size_t count) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i) {
            std::string name(1, char('A' + i % 26));
            if (i >= 26) name += std::to_string(i / 26);
            names.push_back(name);
        }
        return names;
    }
    // Types `text` as the window queues typed characters, the first at `time` seconds and each
    // `gap` after the one before, then draws a frame; `time` is left at the last one's.
    void typeText(std::u32string_view text, double& time, double gap = 0.2) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i > 0) time += gap;
            screen.input().typed(text[i], time);
        }
        screen.frame();
    }
    toolkit::Button& button(std::size_t row, std::size_t column) {
        auto& r = static_cast<toolkit::HBox&>(*projectList->children().at(row));
        return static_cast<toolkit::Button&>(*r.children().at(2 + column));
    }
    // Presses each key of `keys`: "T" Tab, "S" Shift+Tab, "<>^v" arrows, "E" Enter, "K" keypad
    // Enter, " " Space, "P" Page Down, "U" Page Up, "H" Home, "N" End.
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
            case 'P': key = GLFW_KEY_PAGE_DOWN; break;
            case 'U': key = GLFW_KEY_PAGE_UP; break;
            case 'H': key = GLFW_KEY_HOME; break;
            case 'N': key = GLFW_KEY_END; break;
            default: FAIL() << "no key " << k;
            }
            toolkit::KeyPress press{toolkit::FocusKey::press};
            ASSERT_TRUE(toolkit::focusKeyFor(key, GLFW_PRESS, mods, press)) << k;
            screen.typeKey(press);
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
    std::shared_ptr<toolkit::TextArea> logText = launcher::makeLogText();
    launcher::LogFunction logMessage = launcher::makeLogMessage(logText);
    std::shared_ptr<toolkit::ListView> projectList = std::make_shared<toolkit::ListView>();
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
        {"SE", ""},                                          // Shift+Tab from nothing: the log,
        {"SSE", "Delete Project C\n"},                       // ... then the last button
        {"TSSE", "Delete Project C\n"},                      // wraps backwards through the log
        {"TTTTTTTTTE", "Delete Project C\n"},                // nine buttons, then the log,
        {"TTTTTTTTTTE ", ""},                                // where Enter and Space do nothing,
        {"TTTTTTTTTTTE", "Generate Project: A\n"},           // ... and the next Tab wraps
        {"Sv<^E", ""},                                       // the arrows are the log's own
        {"v>>v ", "Delete Project B\n"},                     // Down into the same column
        {"TTTTT<^EE", "Generate Project: A\nGenerate Project: A\n"},  // one line per press
        {"TT>>>>>STv ", "Generate Project: C\n"},            // Down on the last row stays,
        {"vv^^ ", "Generate Project: A\n"},                  // ... Up on the first row,
        {"T<< ", "Generate Project: A\n"},                   // ... Left on the first button
        {"SS>> ", "Delete Project C\n"},                     // ... and Right on the last
        {"TTT> ", "Generate Project: B\n"},                  // Right goes on to the next row
        {"TTNE", "Start Project C\n"},                       // End: the last row, same column
        {"TTTTTTTTHE", "Start Project A\n"},                 // Home: the first row
        {"TTTPE", "Delete Project C\n"},                     // Page Down: all rows show, so the last
        {"TTNUUE", "Start Project A\n"},                     // Page Up stops at the first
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

    // A click presses once and takes the focus without a ring; Enter and Space then press the
    // clicked button, and Tab goes on from it.
    const toolkit::Rect start = *s.button(2, 1).lastRect();
    s.screen.click(ImVec2((start.min.x + start.max.x) / 2, (start.min.y + start.max.y) / 2));
    s.screen.moveMouse(ImVec2(-100, -100));
    EXPECT_EQ(s.ringVertices(), 0u);
    s.type("E ");
    EXPECT_EQ(s.logText->text(), "Start Project C\nStart Project C\nStart Project C\n");
    s.type("TE");
    EXPECT_EQ(s.logText->text(), "Start Project C\nStart Project C\nStart Project C\nDelete Project C\n");
    EXPECT_GT(s.ringVertices(), 0u);
}

// A press in the log moves the focus there, and one on empty space in the list clears it: Enter
// and Space then press nothing, however the press was made.
TEST(Focus, APressInTheLogOrOnEmptySpaceTakesTheFocusFromTheButton) {
    enum class Where { logClick, logDrag, emptyList, label };
    for (Where where : {Where::logClick, Where::logDrag, Where::emptyList, Where::label}) {
        SCOPED_TRACE(int(where));
        Screen s(3);
        const toolkit::Rect start = *s.button(0, 1).lastRect();
        s.screen.click(ImVec2((start.min.x + start.max.x) / 2, (start.min.y + start.max.y) / 2));
        s.type("T");  // the ring onto the first row's "X"
        ASSERT_GT(s.ringVertices(), 0u);
        const toolkit::Rect log = s.logText->lastViewRect();
        const ImVec2 inLog(log.min.x + 30, log.min.y + 10);
        switch (where) {
        case Where::logClick: s.screen.click(inLog); break;
        case Where::logDrag:
            s.screen.moveMouse(inLog);
            s.screen.press();
            s.screen.moveMouse(ImVec2(inLog.x + 80, inLog.y + 20));
            s.screen.release();
            break;
        case Where::emptyList: s.screen.click(ImVec2(700, 200)); break;
        case Where::label:  // the row's icon
            s.screen.click(ImVec2(s.button(0, 0).lastRect()->min.x - 30, (start.min.y + start.max.y) / 2));
            break;
        }
        s.type("E ");
        EXPECT_EQ(s.logText->text(), "Start Project A\n");
        EXPECT_EQ(s.ringVertices(), 0u);
        // From the log, Tab goes on to the first button; from nothing, too.
        s.type("TE");
        EXPECT_EQ(s.logText->text(), "Start Project A\nGenerate Project: A\n");
    }
}

// Page Up and Page Down move the focus a view's height of rows, keeping the column, and the list
// follows; Home and End go to the ends.
TEST(Focus, PageKeysMoveAViewOfRowsAndTheListFollows) {
    Screen s(40);
    const float listBottom = s.logText->lastViewRect().min.y;
    auto focusedRow = [&] {
        for (std::size_t row = 0; row < 40; ++row)
            for (std::size_t column = 0; column < 3; ++column)
                if (s.screen.context().focus->focused() == &s.button(row, column)) return int(row);
        return -1;
    };
    auto inView = [&](int row) {
        const toolkit::Rect r = *s.button(std::size_t(row), 1).lastRect();
        return r.min.y >= 0 && r.max.y <= listBottom;
    };
    s.type("TTP");
    const int page = focusedRow();
    EXPECT_GE(page, 8);  // about ten rows of 44 units show above the log: the first below them
    EXPECT_LE(page, 12);
    EXPECT_TRUE(inView(page));
    EXPECT_EQ(s.screen.context().focus->focused(), &s.button(std::size_t(page), 1));
    s.type("P");
    EXPECT_EQ(focusedRow(), 2 * page);
    EXPECT_TRUE(inView(2 * page));
    s.type("U");
    EXPECT_EQ(focusedRow(), page);
    s.type("N");
    EXPECT_EQ(focusedRow(), 39);
    EXPECT_TRUE(inView(39));
    s.type("P");
    EXPECT_EQ(focusedRow(), 39);  // not past the end
    s.type("H");
    EXPECT_EQ(focusedRow(), 0);
    EXPECT_EQ(Screen::scrollOf("scroll").y, 0);
    s.type("E");
    EXPECT_EQ(s.logText->text(), "Start Project A\n");
}

// Rows far below the view are made only when the focus reaches them, and then act as any row.
TEST(Focus, ReachesRowsNotYetShown) {
    Screen s(1000);
    s.type("TN");  // the first button, then End: the last row, same column
    EXPECT_EQ(s.screen.context().focus->focused(), &s.button(999, 0));
    s.type("^>E");
    EXPECT_EQ(s.logText->text(), "Start Project K38\n");
    EXPECT_GT(Screen::scrollOf("scroll").y, 0);
    s.type("vvE");  // the last row, where Down stays
    EXPECT_EQ(s.logText->text(), "Start Project K38\nStart Project L38\n");
}

// The log, reached with the keyboard, shows the ring and takes the arrows, the page keys and
// Home/End to move its caret (the view following), Shift with them to select, Ctrl+A and Ctrl+C.
TEST(Focus, TheLogTakesTheKeyboard) {
    Screen s(3);
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "Line ";
        text += std::to_string(i);
        text += ' ';
        text.append(std::size_t(i) * 10, 'w');
        text += '\n';
    }
    s.logText->setText(text);
    s.type("TTTTTTTTTT");  // past the nine buttons
    EXPECT_EQ(s.screen.context().focus->focused(), static_cast<toolkit::Focusable*>(s.logText.get()));
    EXPECT_GT(s.ringVertices(), 0u);
    using toolkit::FocusKey;
    using Position = toolkit::TextArea::Position;
    auto key = [&](FocusKey k, bool shift = false, bool shortcut = false) {
        s.screen.typeKey(toolkit::KeyPress{k, shift, shortcut});
        s.screen.frame();
    };
    auto scroll = [] { return Screen::scrollOf("text"); };
    key(FocusKey::down);
    EXPECT_EQ(s.logText->caret(), (Position{1, 0}));
    EXPECT_EQ(scroll().y, 0);  // the caret is still in view
    key(FocusKey::pageDown);
    EXPECT_GE(s.logText->caret().line, 4u);
    EXPECT_GT(scroll().y, 0);  // the view goes a page down with it
    key(FocusKey::end, false, true);  // Ctrl+End: the text's end, at the bottom
    EXPECT_EQ(s.logText->caret(), (Position{40, 0}));
    EXPECT_GT(s.logText->lastDrawnLine(), 35u);
    key(FocusKey::up);
    key(FocusKey::end);  // the end of the longest line, far to the right
    EXPECT_EQ(s.logText->caret(), (Position{39, 398}));
    EXPECT_GT(scroll().x, 0);
    key(FocusKey::left);
    EXPECT_EQ(s.logText->caret(), (Position{39, 397}));
    key(FocusKey::home);
    EXPECT_EQ(scroll().x, 0);
    key(FocusKey::home, false, true);
    EXPECT_EQ(s.logText->caret(), Position{});
    EXPECT_EQ(scroll().y, 0);
    EXPECT_EQ(s.logText->selectedText(), "");  // moving the caret selects nothing

    // Shift extends the selection from the start, and the view follows its moving end.
    key(FocusKey::down, true);
    key(FocusKey::down, true);
    EXPECT_EQ(s.logText->selectedText(), "Line 0 \nLine 1 wwwwwwwwww\n");
    EXPECT_EQ(s.screen.primarySelection(), "Line 0 \nLine 1 wwwwwwwwww\n");
    key(FocusKey::right, true);
    key(FocusKey::end, true);
    EXPECT_EQ(s.logText->selectedText(), "Line 0 \nLine 1 wwwwwwwwww\nLine 2 wwwwwwwwwwwwwwwwwwww");
    key(FocusKey::pageDown, true);
    key(FocusKey::pageDown, true);
    EXPECT_GT(s.logText->firstDrawnLine(), 0u);
    EXPECT_TRUE(s.logText->selectedText().starts_with("Line 0 \n"));
    key(FocusKey::end, true, true);
    EXPECT_EQ(s.logText->selectedText(), text);
    key(FocusKey::home, true, true);
    EXPECT_EQ(s.logText->selectedText(), "");
    key(FocusKey::selectAll, false, true);
    key(FocusKey::copy, false, true);
    EXPECT_STREQ(ImGui::GetClipboardText(), text.c_str());
    EXPECT_EQ(s.screen.primarySelection(), text);
    s.type("E ");
    EXPECT_EQ(s.logText->text(), text);  // nothing pressed, nothing typed
    s.type("TE");  // and Tab leaves it for the first button
    EXPECT_EQ(s.logText->text(), text + "Generate Project: A\n");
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
    // Round the end, past the log, to the first row: the list goes back to the top.
    for (int i = 0; i < 3 * (40 - 28) + 1; ++i) s.screen.typeKey(toolkit::FocusKey::next);
    s.type("");
    EXPECT_EQ(Screen::scrollOf("scroll").y, 0);
    // The log follows the list in the order but is not in it: focusing it leaves the list be.
    s.type("S");
    EXPECT_EQ(s.screen.context().focus->focused(), static_cast<toolkit::Focusable*>(s.logText.get()));
    EXPECT_EQ(Screen::scrollOf("scroll").y, 0);
}

// Typed letters move the focus to the same column of the next row whose name starts with them,
// in any case, under Unicode's simple case folding: within a second of each other they make one
// prefix, one letter again moves on among the rows it starts, no match leaves the focus, and the
// log keeps letters to itself.
TEST(Focus, TypingANameMovesTheFocusToItsRow) {
    const std::vector<std::string> names = {
        "Orbit", "Nebula", "orion", "Comet", "\xC3\x98rsted", "\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3",
        "\xD0\x9A\xD0\xB2\xD0\xB0\xD0\xB7\xD0\xB0\xD1\x80", "nova"};
    struct Case {
        const char* what;
        const char* keysBefore;  // as Screen::type takes them
        std::vector<std::u32string> typed;  // runs typed 0.2 s apart, each run 1.5 s after the last
        const char* log;  // after Enter
    } cases[] = {
        {"one letter from nothing", "", {U"o"}, "Generate Project: Orbit\n"},
        {"a prefix the focused row still has", "", {U"OR"}, "Generate Project: Orbit\n"},
        {"a longer prefix moves on", "", {U"ori"}, "Generate Project: orion\n"},
        {"a letter again: the next row it starts", "", {U"oo"}, "Generate Project: orion\n"},
        {"... round the end", "", {U"ooo"}, "Generate Project: Orbit\n"},
        {"... however long the run", "", {std::u32string(1001, U'o')}, "Generate Project: Orbit\n"},
        {"after a pause a new prefix", "", {U"o", U"n"}, "Generate Project: Nebula\n"},
        {"searched from the focused row", "", {U"no"}, "Generate Project: nova\n"},
        {"no match: nothing focused stays so", "", {U"x"}, ""},
        {"no match: the focus stays", "", {U"ox"}, "Generate Project: Orbit\n"},
        {"nor does a match after a failed prefix", "", {U"oxr"}, "Generate Project: Orbit\n"},
        {"the column is kept", "TT", {U"c"}, "Start Project Comet\n"},
        {"Greek, case and accent folded", "", {U"\u03C3\u03AF"}, "Generate Project: \xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3\n"},
        {"Cyrillic capital", "", {U"\u041A"}, "Generate Project: \xD0\x9A\xD0\xB2\xD0\xB0\xD0\xB7\xD0\xB0\xD1\x80\n"},
        {"a letter outside ASCII", "TTT", {U"\u00F8"}, "Delete Project \xC3\x98rsted\n"},
        {"space is a key, not text", "", {U" o"}, "Generate Project: Orbit\n"},
        {"the log keeps letters", "S", {U"c"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s(names);
        s.type(c.keysBefore);
        double time = 10;
        for (const std::u32string& run : c.typed) {
            s.typeText(run, time);
            time += 1.5;
        }
        s.logText->setText("");
        s.type("E");
        EXPECT_EQ(s.logText->text(), c.log);
    }
}

// A row far down the list is reached by typing and scrolled into view with the ring on it; a
// pause of exactly a second starts a new prefix.
TEST(Focus, TypingReachesRowsFarDownAndScrollsToThem) {
    std::vector<std::string> names = Screen::lettered(500);
    names.push_back("Zephyr");
    Screen s(names);
    double time = 0;
    s.typeText(U"zep", time, 0.999);
    EXPECT_EQ(s.screen.context().focus->focused(), &s.button(500, 0));
    s.screen.frame();  // the scroll shows from the next frame
    EXPECT_GT(Screen::scrollOf("scroll").y, 0);
    const toolkit::Rect drawn = *s.button(500, 0).lastRect();
    EXPECT_GE(drawn.min.y, 0);
    EXPECT_LE(drawn.max.y, s.logText->lastViewRect().min.y);
    EXPECT_GT(s.ringVertices(), 0u);
    time += 1.0;
    s.typeText(U"a", time);  // a new prefix: the next row after Zephyr's that starts with A
    EXPECT_EQ(s.screen.context().focus->focused(), &s.button(0, 0));
}

// The focus lets go when its own tree gains or loses children at any depth, and only then: a
// change in another tree (another window, another test) leaves it where it is.
TEST(Focus, LetsGoWhenItsOwnTreeChangesOnly) {
    auto tree = [] {
        auto row = std::make_shared<toolkit::HBox>(std::vector<toolkit::ElementPtr>{
            std::make_shared<toolkit::Button>("A", [] {}), std::make_shared<toolkit::Button>("B", [] {})});
        auto list = std::make_shared<toolkit::VBox>();
        list->add(row);
        return std::make_pair(std::make_shared<toolkit::VScroll>(list), row);
    };
    auto [mine, myRow] = tree();
    auto [other, otherRow] = tree();
    toolkit::Focus focus;
    focus.reset(mine.get());
    auto focusSecond = [&] {
        focus.key(toolkit::FocusKey::next);
        focus.key(toolkit::FocusKey::next);
        focus.apply();
        return focus.focused() == static_cast<toolkit::Focusable*>(
                                      static_cast<toolkit::Button*>(myRow->children()[1].get()));
    };
    ASSERT_TRUE(focusSecond());
    otherRow->add(std::make_shared<toolkit::Button>("C", [] {}));
    static_cast<toolkit::VBox&>(other->content()).clear();
    EXPECT_TRUE(focus.focused() != nullptr);
    myRow->add(std::make_shared<toolkit::Button>("C", [] {}));  // two levels down
    EXPECT_EQ(focus.focused(), nullptr);
    EXPECT_TRUE(focusSecond());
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
