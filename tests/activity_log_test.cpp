// The activity log: logMessage's exact text, the log's place and size in the window, and that a
// long log shows its first lines and draws only what is visible.
#include "toolkit/testing/headless.h"
#include "toolkit/text/engine.h"
#include "toolkit/text/text.h"
#include "toolkit/widgets/containers.h"
#include "window/activity_log.h"

#include <gtest/gtest.h>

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
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "Start Project " + std::to_string(i) + "\n";
    s.logText->setText(text);
    s.logMessage("Delete Project last");
    s.screen.frame();
    EXPECT_EQ(s.logText->lineCount(), 100002u);
    EXPECT_EQ(s.logText->firstDrawnLine(), 0u);
    EXPECT_LE(s.logText->lastDrawnLine(), 8u);
    EXPECT_GE(s.logText->lastDrawnLine(), 5u);

    // Scrolled with the wheel over the log, later lines come into view.
    const toolkit::Rect view = s.logText->lastViewRect();
    ImGui::GetIO().MousePos = ImVec2(view.min.x + 20, view.min.y + 20);
    s.screen.frame();
    ImGui::GetIO().MouseWheel = -20;
    s.screen.frame();
    ImGui::GetIO().MouseWheel = 0;
    s.screen.frame();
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

}  // namespace
