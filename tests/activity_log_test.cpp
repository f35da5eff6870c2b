// The activity log: logMessage's exact text, the log's place and size in the window, and that a
// long log shows its first lines and draws only what is visible.
#include "toolkit/widgets/containers.h"
#include "window/activity_log.h"

#include "toolkit/testing/headless.h"

#include <gtest/gtest.h>

namespace {

TEST(LogMessage, AppendsOneLineFeedEndedLinePerCall) {
    auto logText = window::makeLogText();
    window::LogFunction logMessage = window::makeLogMessage(logText);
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
    std::shared_ptr<toolkit::TextArea> logText = window::makeLogText();
    window::LogFunction logMessage = window::makeLogMessage(logText);
};

TEST(ActivityLog, FullWidthAlongTheBottomAtLeastFiveRowsHigh) {
    for (ImVec2 size : {ImVec2(800, 600), ImVec2(300, 200)}) {
        Screen s(size);
        for (int i = 0; i < 3; ++i) s.logMessage("Start Project " + std::string(400, 'w'));
        s.screen.frame();
        s.screen.frame();
        const toolkit::Rect view = s.logText->lastViewRect();
        const float line = ImGui::GetTextLineHeight();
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
    const float line = ImGui::GetTextLineHeight();
    // Drag from the start of the first line to past the end of the second.
    s.screen.moveMouse(ImVec2(view.min.x + 4, view.min.y + 4 + line * 0.5f));
    s.screen.press();
    s.screen.moveMouse(ImVec2(view.min.x + 600, view.min.y + 4 + line * 1.5f));
    s.screen.release();
    EXPECT_EQ(s.logText->selectedText(), "Generate Project: Orbit\nStart Project Orbit");

    // Ctrl+C copies the selection.
    ImGui::GetIO().KeyCtrl = true;
    s.screen.setKey(ImGuiKey_C, true);
    s.screen.setKey(ImGuiKey_C, false);
    ImGui::GetIO().KeyCtrl = false;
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

}  // namespace
