// The activity log: logMessage's exact text, the log's place and size in the window, that a long
// log shows its first lines and draws only what is visible, its caret for review, and copies that
// lose nothing.
#include "toolkit/testing/headless.h"
#include "toolkit/text/engine.h"
#include "toolkit/text/text.h"
#include "toolkit/widgets/containers.h"
#include "window/activity_log.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

TEST(LogMessage, AppendsOneLineFeedEndedLinePerCall) {
    auto logText = launcher::makeLogText();
    launcher::LogFunction logMessage = launcher::makeLogMessage(logText);
    EXPECT_EQ(logText->text(), "");
    logMessage("Generate Project: Orbit");
    EXPECT_EQ(logText->text(), "Generate Project: Orbit\n");
    logMessage("");
    logMessage("Start Project a\nb");
    EXPECT_EQ(logText->text(), "Generate Project: Orbit\n\nStart Project a\nb\n");
    EXPECT_EQ(logText->lineCount(), 5u);

    // Replacing the text with an unrelated one re-indexes it from scratch.
    logText->setText("x\ny");
    EXPECT_EQ(logText->lineCount(), 2u);
}

// The window's layout with a list in the centre and the log at the bottom.
struct Screen {
    explicit Screen(ImVec2 size) : screen(size) {
        screen.setContent(std::make_shared<toolkit::Border>(
            logText, std::make_shared<toolkit::VScroll>(std::make_shared<toolkit::VBox>())));
        screen.frame();
        screen.frame();
    }
    toolkit::Headless screen;
    std::shared_ptr<toolkit::TextArea> logText = launcher::makeLogText();
    launcher::LogFunction logMessage = launcher::makeLogMessage(logText);
};

TEST(ActivityLog, FullWidthAlongTheBottomAtLeastFiveRowsHigh) {
    for (ImVec2 size : {ImVec2(800, 600), ImVec2(300, 200)}) {
        Screen s(size);
        for (int i = 0; i < 3; ++i) s.logMessage("Start Project " + std::string(400, 'w'));
        s.screen.frame();
        s.screen.frame();
        const toolkit::Rect view = s.logText->lastViewRect();
        const float line = toolkit::text::lineHeight(s.screen.textEngine());
        EXPECT_NEAR(view.min.x, 4, 1.5f);          // inside the field's border
        EXPECT_NEAR(view.max.x, size.x - 4, 1.5f);
        EXPECT_GE(view.height() - 2 * 4, 5 * line - 0.5f) << "rows visible beside the scroll bar";
        EXPECT_LT(view.height(), 6 * line + 2 * 4 + ImGui::GetStyle().ScrollbarSize);
        // Its bottom edge, with the horizontal scroll bar under the text, is the window's less 4.
        EXPECT_NEAR(view.max.y + ImGui::GetStyle().ScrollbarSize, size.y - 4, 1.5f);
    }
}

TEST(ActivityLog, LongLogShowsItsFirstLinesAndDrawsOnlyThose) {
    Screen s(ImVec2(800, 600));
    // Built in place: an allocation per line costs seconds under the sanitizers, which take a
    // full stack for each.
    std::string text;
    text.reserve(100000 * 21);
    for (int i = 0; i < 100000; ++i) text.append("Start Project ").append(std::to_string(i)).push_back('\n');
    s.logText->setText(text);
    s.logMessage("Delete Project last");
    s.screen.frame();
    EXPECT_EQ(s.logText->lineCount(), 100002u);
    EXPECT_EQ(s.logText->firstDrawnLine(), 0u);
    EXPECT_LE(s.logText->lastDrawnLine(), 8u);
    EXPECT_GE(s.logText->lastDrawnLine(), 5u);

    // Scrolled with the wheel over the log, later lines come into view.
    const toolkit::Rect view = s.logText->lastViewRect();
    s.screen.moveMouse(ImVec2(view.min.x + 20, view.min.y + 20));
    s.screen.wheel(-20);
    EXPECT_GT(s.logText->firstDrawnLine(), 10u);
    EXPECT_LE(s.logText->lastDrawnLine() - s.logText->firstDrawnLine(), 8u);
}

TEST(ActivityLog, SelectAndCopyButNeverEdit) {
    Screen s(ImVec2(800, 600));
    s.logMessage("Generate Project: Orbit");
    s.logMessage("Start Project Orbit");
    s.screen.frame();
    const toolkit::Rect view = s.logText->lastViewRect();
    const float line = toolkit::text::lineHeight(s.screen.textEngine());
    // Drag from the start of the first line to past the end of the second.
    s.screen.moveMouse(ImVec2(view.min.x + 4, view.min.y + 4 + line * 0.5f));
    s.screen.press();
    s.screen.moveMouse(ImVec2(view.min.x + 600, view.min.y + 4 + line * 1.5f));
    s.screen.release();
    EXPECT_EQ(s.logText->selectedText(), "Generate Project: Orbit\nStart Project Orbit");

    // The press gave the log the keyboard focus: Ctrl+C copies the selection.
    s.screen.typeKey(toolkit::KeyPress{toolkit::FocusKey::copy, false, true});
    EXPECT_EQ(s.logText->text(), "Generate Project: Orbit\nStart Project Orbit\n");
    EXPECT_STREQ(ImGui::GetClipboardText(), "Generate Project: Orbit\nStart Project Orbit");

    // A new line keeps the selection, and brings the view back to the first lines even after
    // the user scrolled away from them: the caret stays at the start, in view.
    for (int i = 0; i < 30; ++i) s.logMessage("Delete Project Orbit");
    s.screen.frame();
    s.screen.moveMouse(ImVec2(view.min.x + 20, view.min.y + 20));
    for (int i = 0; i < 5; ++i) s.screen.wheel(-3);
    ASSERT_GT(s.logText->firstDrawnLine(), 0u);
    s.logMessage("Start Project Orbit");
    s.screen.frame();
    s.screen.frame();
    EXPECT_EQ(s.logText->firstDrawnLine(), 0u);
    EXPECT_EQ(s.logText->selectedText(), "Generate Project: Orbit\nStart Project Orbit");
}

// A drag over a line that mixes directions selects by grapheme cluster, in the text's own order:
// the copy holds the logical bytes from where the drag began, whatever the order on screen.
TEST(ActivityLog, DragOverMixedDirectionsSelectsLogicalBytesByCluster) {
    const std::string line = "Start Project שלום 👩‍💻 end";
    struct Drag {
        const char* ending;  // the text whose first cluster the drag ends in
        float part;          // how far into that cluster, from its left edge
        std::string selected;
    };
    const Drag drags[] = {
        // The Hebrew word reads from the right: its first letter is its rightmost.
        {"ש", 0.2f, "Start Project ש"},
        {"ש", 0.8f, "Start Project "},
        {"ל", 0.2f, "Start Project של"},
        // The ZWJ sequence is one cluster: never half of it.
        {"👩", 0.3f, "Start Project שלום "},
        {"👩", 0.7f, "Start Project שלום 👩‍💻"},
    };
    for (const Drag& d : drags) {
        Screen s(ImVec2(800, 600));  // one each, so that no press counts as a double-click
        s.logMessage(line);
        s.screen.frame();
        const toolkit::Rect view = s.logText->lastViewRect();
        const float row = view.min.y + 4 + toolkit::text::lineHeight(s.screen.textEngine()) * 0.5f;
        const float left = view.min.x + 3;  // the text's left edge: inside the border and padding
        const auto shaped = s.screen.textEngine().shape(line);
        const float scale = s.screen.textEngine().rasterScale();
        const std::size_t at = line.find(d.ending);
        float x0 = 0, x1 = 0;
        for (const auto& c : shaped->clusters)
            if (c.begin <= at && at < c.end) x0 = c.x0 / scale, x1 = c.x1 / scale;
        s.screen.moveMouse(ImVec2(left + 1, row));
        s.screen.press();
        s.screen.moveMouse(ImVec2(left + x0 + (x1 - x0) * d.part, row));
        s.screen.release();
        EXPECT_EQ(s.logText->selectedText(), d.selected) << d.ending << " at " << d.part;
    }
}

// Double-click selects a word, triple-click the line with its line feed, and a drag after either
// extends by whole words or lines; each selection is offered as the primary selection.
TEST(ActivityLog, DoubleClickSelectsAWordTripleClickALineAndDragsExtendByThem) {
    const std::string line0 = "Generate Project: Orbit";
    const std::string line1 = "Start Project Quasar Deep Field Survey";
    struct Case {
        const char* name;
        int clicks;
        const char* from;  // the word the clicks land on (in line1), right of its middle
        const char* to;    // where the drag after the last press ends; nullptr: no drag
        const char* selected;
    } cases[] = {
        {"double-click", 2, "Deep", nullptr, "Deep"},
        {"double-click on a space", 2, " Deep", nullptr, " "},
        {"triple-click", 3, "Deep", nullptr, "Start Project Quasar Deep Field Survey\n"},
        {"double-click, drag right", 2, "Project", "Deep", "Project Quasar Deep"},
        {"double-click, drag left", 2, "Deep", "Project", "Project Quasar Deep"},
        {"triple-click, drag up", 3, "Deep", "Orbit", "Generate Project: Orbit\nStart Project Quasar Deep Field Survey\n"},
        {"four clicks start over", 4, "Deep", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s(ImVec2(800, 600));
        s.logMessage(line0);
        s.logMessage(line1);
        s.screen.frame();
        const toolkit::Rect view = s.logText->lastViewRect();
        const float line = ImGui::GetTextLineHeight();
        // A point inside `word` (a little right of its start) on the line that holds it.
        auto at = [&](const char* word) {
            const std::size_t in1 = line1.find(word);
            const bool first = in1 == std::string::npos;
            const std::string& l = first ? line0 : line1;
            const std::size_t offset = l.find(word) + (word[0] == ' ' ? 0 : 1);
            const float x = toolkit::text::xOf(s.screen.textEngine(), l, offset) + 2;
            return ImVec2(view.min.x + 4 + x, view.min.y + 4 + line * (first ? 0.5f : 1.5f));
        };
        s.screen.moveMouse(at(c.from));
        for (int i = 0; i < c.clicks; ++i) {
            s.screen.press();
            if (i + 1 < c.clicks || !c.to) s.screen.release();
        }
        if (c.to) {
            s.screen.moveMouse(at(c.to));
            s.screen.release();
        }
        EXPECT_EQ(s.logText->selectedText(), c.selected);
        if (*c.selected) {
            EXPECT_EQ(s.screen.primarySelection(), c.selected);
        }
    }
}

// Where a screen reader hears the log's caret go: the caret's character offset at each notice,
// as the listener of the tree that holds `node`.
struct CaretWatch final : toolkit::access::Listener {
    using Node = toolkit::access::Node;
    explicit CaretWatch(Node& node) {
        Node* root = &node;
        while (root->accessParent()) root = root->accessParent();
        model = root->accessModel();
        if (model) model->setListener(this);
    }
    ~CaretWatch() {
        if (model) model->setListener(nullptr);
    }
    toolkit::access::Model* model = nullptr;
    std::vector<std::size_t> moves;
    void caretMoved(Node& node) override { moves.push_back(node.accessTextPart()->accessCaret()); }
    void childrenAdded(Node&, std::size_t, std::size_t) override {}
    void childRemoved(Node&, Node&) override {}
    void nodeGone(Node&) override {}
    void subtreeLeaving(Node&) override {}
    void textInserted(Node&, std::size_t, std::size_t) override {}
    void textRemoved(Node&, std::size_t, std::string_view) override {}
    void selectionChanged(Node&) override {}
    void focusMoved(Node*) override {}
    void statesChanged(Node&, toolkit::access::States) override {}
    void announce(Node&, std::string_view) override {}
    void actionQueued() override {}
};

// Whether this frame drew a caret at `top` (the top left of its bar): a bar one unit wide and a
// line high, in the text's colour.
bool caretAt(ImVec2 top, float lineHeight) {
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    bool topLeft = false, bottomRight = false;
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            if (v.col != colour) continue;
            topLeft = topLeft || (v.pos.x == top.x && v.pos.y == top.y);
            bottomRight = bottomRight || (v.pos.x == top.x + 1 && v.pos.y == top.y + lineHeight);
        }
    return topLeft && bottomRight;
}

// The top of the caret drawn this frame at `x`, if one is.
std::optional<float> caretTop(float x, float lineHeight) {
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.col == colour && v.pos.x == x && caretAt(v.pos, lineHeight)) return v.pos.y;
    return std::nullopt;
}

// The log has a caret to read it by, shown while it has the keyboard: the arrows, the page keys
// and Home/End move it, the view follows, and a screen reader hears each move; Shift selects from
// it; a press takes it and the view back to the start.
TEST(ActivityLog, TheCaretReviewsTheLogAndReturnsToTheStartAfterAPress) {
    Screen s(ImVec2(800, 600));
    for (int i = 0; i < 40; ++i) s.logMessage("Start Project P" + std::to_string(i));  // 17 or 18 bytes
    s.screen.frame();
    CaretWatch watch(*s.logText);
    ASSERT_TRUE(watch.model);
    using Position = toolkit::TextArea::Position;
    using toolkit::FocusKey;
    const float line = toolkit::text::lineHeight(s.screen.textEngine());
    const toolkit::Rect view = s.logText->lastViewRect();
    const ImVec2 origin(view.min.x + 4, view.min.y + 4);  // the first line's top left, inside the padding
    auto key = [&](FocusKey k, bool shift = false, bool shortcut = false) {
        s.screen.typeKey(toolkit::KeyPress{k, shift, shortcut});
        s.screen.frame();
    };
    EXPECT_FALSE(caretAt(origin, line)) << "a caret without the keyboard";
    s.screen.typeKey(FocusKey::next);  // the log is all there is to focus
    s.screen.frame();
    EXPECT_TRUE(caretAt(origin, line));

    key(FocusKey::down);
    EXPECT_EQ(s.logText->caret(), (Position{1, 0}));
    EXPECT_TRUE(caretAt(ImVec2(origin.x, origin.y + line), line));
    key(FocusKey::end);
    EXPECT_EQ(s.logText->caret(), (Position{1, 16}));
    EXPECT_EQ(watch.moves, (std::vector<std::size_t>{17, 33}));  // line 1 starts at 17, ends at 33
    key(FocusKey::pageDown);
    EXPECT_GE(s.logText->caret().line, 5u);
    EXPECT_GT(s.logText->firstDrawnLine(), 0u);
    key(FocusKey::end, false, true);
    EXPECT_EQ(s.logText->caret(), (Position{40, 0}));
    EXPECT_GE(s.logText->lastDrawnLine(), 39u);
    s.screen.frame();  // the view scrolled in the frame of the key
    const std::optional<float> endTop = caretTop(origin.x, line);
    ASSERT_TRUE(endTop);
    EXPECT_GE(*endTop, view.min.y);  // the caret on the empty line after the last line feed, in view
    EXPECT_LE(*endTop + line, view.max.y);
    EXPECT_EQ(watch.moves.back(), s.logText->text().size());
    EXPECT_EQ(s.logText->selectedText(), "");

    // Shift selects from the caret; a press then takes the caret and the view back to the start,
    // and keeps the selection, and Shift starts a new one from there.
    key(FocusKey::up, true);
    EXPECT_EQ(s.logText->selectedText(), "Start Project P39\n");
    s.logMessage("Delete Project P0");
    s.screen.frame();
    s.screen.frame();
    EXPECT_EQ(s.logText->caret(), Position{});
    EXPECT_EQ(watch.moves.back(), 0u);
    EXPECT_EQ(s.logText->firstDrawnLine(), 0u);
    EXPECT_TRUE(caretAt(origin, line));
    EXPECT_EQ(s.logText->selectedText(), "Start Project P39\n");
    key(FocusKey::down, true);
    EXPECT_EQ(s.logText->selectedText(), "Start Project P0\n");
    key(FocusKey::down);
    EXPECT_EQ(s.logText->selectedText(), "");  // a move without Shift lets it go

    const ImVec2 caret(origin.x, origin.y + 2 * line);
    ASSERT_TRUE(caretAt(caret, line));
    s.screen.input().focused(false, s.screen.now());  // another window has the keyboard
    s.screen.frame();
    EXPECT_FALSE(caretAt(caret, line));
    s.screen.input().focused(true, s.screen.now());
    s.screen.context().focus->clear();
    s.screen.frame();
    EXPECT_FALSE(caretAt(caret, line)) << "a caret after the keyboard left";
}

// A copy holds the whole selection, a NUL in it included: the clipboard, which takes a C string,
// gets U+FFFD in its place, as the log shows it; the primary selection gets the whole text too.
TEST(ActivityLog, ACopyGoesOnPastANul) {
    Screen s(ImVec2(800, 600));
    const std::string name("Nul\0After", 9);
    s.logMessage("Start Project " + name);
    s.logMessage("Delete Project " + name);
    s.screen.typeKey(toolkit::FocusKey::next);
    s.screen.typeKey(toolkit::KeyPress{toolkit::FocusKey::selectAll, false, true});
    s.screen.typeKey(toolkit::KeyPress{toolkit::FocusKey::copy, false, true});
    EXPECT_EQ(std::string(ImGui::GetClipboardText()),
              "Start Project Nul\xEF\xBF\xBD" "After\nDelete Project Nul\xEF\xBF\xBD" "After\n");
    EXPECT_EQ(s.screen.primarySelection(), s.logText->text());  // the platform's part maps it (X11)
}

}  // namespace
