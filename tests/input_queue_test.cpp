// Mouse and keyboard input that arrives together reaches Dear ImGui and the keyboard focus in the
// order it happened: one press or release per frame at its own position, keys in the frame after
// the clicks before them, modifiers, wheel turns and the window's keyboard focus where they
// happened, and Dear ImGui's clock reading the events' own times.
#include "toolkit/frame/input_queue.h"

#include "toolkit/widgets/widgets.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

struct Seen {
    float x, y;
    bool down;
    bool more;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "(" << s.x << ", " << s.y << (s.down ? ", down" : ", up") << (s.more ? ", more)" : ")");
}

// A queue, Dear ImGui's input and a focus over one button that counts its presses.
struct Fixture {
    Fixture() { focus.reset(&button); }
    Seen frame(double now = 100) {
        const bool more = queue.apply(io, focus, now);
        focus.apply();
        return Seen{io.MousePos.x, io.MousePos.y, io.MouseDown[0], more};
    }
    ImGuiIO io;
    toolkit::InputQueue queue;
    int taps = 0;
    toolkit::Button button{"B", [this] { ++taps; }};
    toolkit::Focus focus;
};

TEST(InputQueue, OnePressOrReleasePerFrameAtItsOwnPosition) {
    Fixture f;
    // A click and a move away, all before the next frame; moves in a row count as the last.
    f.queue.entered(true, 0);
    f.queue.moved(ImVec2(10, 20), 0);
    f.queue.moved(ImVec2(100, 24), 0);
    f.queue.button(0, true, {}, 0);
    f.queue.button(0, false, {}, 0);
    f.queue.moved(ImVec2(700, 300), 0);
    EXPECT_EQ(f.frame(), (Seen{100, 24, false, true}));  // the move first, on its own
    EXPECT_EQ(f.frame(), (Seen{100, 24, true, true}));
    EXPECT_EQ(f.frame(), (Seen{100, 24, false, true}));
    EXPECT_EQ(f.frame(), (Seen{700, 300, false, false}));
    EXPECT_EQ(f.frame(), (Seen{700, 300, false, false}));  // nothing new: unchanged
}

TEST(InputQueue, OutsideTheWindowOnlyWhileDragging) {
    Fixture f;
    f.queue.moved(ImVec2(50, 50), 0);
    f.queue.button(0, true, {}, 0);
    f.queue.moved(ImVec2(-30, 900), 0);
    f.queue.entered(false, 0);
    f.queue.button(0, false, {}, 0);
    EXPECT_EQ(f.frame(), (Seen{50, 50, false, true}));
    EXPECT_EQ(f.frame(), (Seen{50, 50, true, true}));
    EXPECT_EQ(f.frame(), (Seen{-30, 900, true, true}));  // the drag goes on outside, to its end
    EXPECT_EQ(f.frame(), (Seen{-FLT_MAX, -FLT_MAX, false, false}));  // released outside
    f.queue.moved(ImVec2(40, 40), 0);
    EXPECT_EQ(f.frame(), (Seen{40, 40, false, false}));  // a move means it is back
}

TEST(InputQueue, KeysActAfterTheClicksBeforeThemAndBeforeTheClicksAfterThem) {
    Fixture f;
    f.queue.moved(ImVec2(5, 5), 0);
    f.frame();
    for (int i = 0; i < 3; ++i) {
        f.queue.button(0, true, {}, 0);
        f.queue.button(0, false, {}, 0);
    }
    f.queue.key(toolkit::KeyPress{toolkit::FocusKey::next}, 0);   // the ring onto the button
    f.queue.key(toolkit::KeyPress{toolkit::FocusKey::press}, 0);  // and Enter
    f.queue.button(0, true, {}, 0);
    f.queue.button(0, false, {}, 0);
    // Six frames for the three clicks; the keys come with the next press, in the frame before it.
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(f.frame().more);
        EXPECT_EQ(f.taps, 0) << "frame " << i;
    }
    EXPECT_EQ(f.frame(), (Seen{5, 5, true, true}));
    EXPECT_EQ(f.taps, 1);
    EXPECT_EQ(f.frame(), (Seen{5, 5, false, false}));
    EXPECT_TRUE(f.focus.ringOn(f.button));
}

TEST(InputQueue, ModifiersAndWheelTurnsApplyWhereTheyHappened) {
    Fixture f;
    f.queue.moved(ImVec2(10, 10), 0);
    f.queue.modifiers(toolkit::Modifiers{true, false, false, false}, 0);  // Shift down
    f.queue.wheel(ImVec2(0, -1), 0);
    f.queue.wheel(ImVec2(0, -2), 0);  // turns in a row add up
    f.queue.modifiers(toolkit::Modifiers{}, 0);
    f.queue.moved(ImVec2(300, 10), 0);
    f.queue.button(0, true, toolkit::Modifiers{false, true, false, false}, 0);  // Ctrl+click
    f.queue.button(0, false, {}, 0);

    f.frame();
    EXPECT_EQ(f.io.MousePos.x, 10);
    EXPECT_TRUE(f.io.KeyShift);
    EXPECT_EQ(f.io.MouseWheel, -3);
    f.io.MouseWheel = 0;  // Dear ImGui clears it after each frame
    f.frame();
    EXPECT_EQ(f.io.MousePos.x, 300);
    EXPECT_FALSE(f.io.MouseDown[0]);  // the move, then the press
    f.frame();
    EXPECT_FALSE(f.io.KeyShift);
    EXPECT_TRUE(f.io.KeyCtrl);
    EXPECT_TRUE(f.io.MouseDown[0]);
    EXPECT_EQ(f.io.MouseWheel, 0);
    f.frame();
    EXPECT_FALSE(f.io.KeyCtrl);
}

// The window losing the keyboard reaches Dear ImGui after the press before it and with the
// release after it, not ahead of the queue.
TEST(InputQueue, TheWindowLosingTheKeyboardReachesDearImGuiInOrder) {
    Fixture f;
    f.queue.moved(ImVec2(10, 10), 0);
    f.queue.button(0, true, {}, 0);
    f.queue.focused(false, 0);
    f.queue.button(0, false, {}, 0);
    f.frame();  // the move
    EXPECT_FALSE(f.io.AppFocusLost);
    f.frame();  // the press
    EXPECT_TRUE(f.io.MouseDown[0]);
    EXPECT_FALSE(f.io.AppFocusLost);
    EXPECT_TRUE(f.queue.windowFocused());
    f.frame();  // the keyboard lost, then the release
    EXPECT_TRUE(f.io.AppFocusLost);
    EXPECT_FALSE(f.io.MouseDown[0]);
    EXPECT_FALSE(f.queue.windowFocused());
    f.queue.focused(true, 0);
    EXPECT_FALSE(f.queue.windowFocused());  // only once applied
    f.frame();
    EXPECT_FALSE(f.io.AppFocusLost);
    EXPECT_TRUE(f.queue.windowFocused());
}

TEST(InputQueue, DearImGuisClockReadsTheEventsTimesWhileCatchingUp) {
    Fixture f;
    f.queue.moved(ImVec2(1, 1), 0.0);
    f.frame(0.0);  // starts the clock
    f.queue.button(0, true, {}, 0.1);
    f.queue.button(0, false, {}, 0.2);
    f.queue.button(0, true, {}, 0.25);  // a double click by the user's timing
    f.queue.button(0, false, {}, 0.3);
    // Frames drawn long after (at 9 s), each at its event's time while events wait.
    for (float gap : {0.1f, 0.1f, 0.05f}) {
        f.frame(9.0);
        EXPECT_FLOAT_EQ(f.io.DeltaTime, gap);
    }
    f.frame(9.0);  // all taken: the clock catches up with the present
    EXPECT_FLOAT_EQ(f.io.DeltaTime, 9.0f - 0.25f);
    f.frame(9.0);
    EXPECT_GT(f.io.DeltaTime, 0.0f);  // never standing still
}

}  // namespace
