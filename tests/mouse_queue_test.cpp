// Mouse events that arrive together reach Dear ImGui one press or release per frame, each at the
// position where it happened.
#include "toolkit/platform/mouse_queue.h"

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

Seen frame(toolkit::MouseQueue& queue, ImGuiIO& io) {
    bool more = queue.apply(io);
    return Seen{io.MousePos.x, io.MousePos.y, io.MouseDown[0], more};
}

TEST(MouseQueue, OnePressOrReleasePerFrameAtItsOwnPosition) {
    ImGuiIO io;
    toolkit::MouseQueue queue;
    // A click and a move away, all before the next frame.
    queue.entered(true);
    queue.moved(ImVec2(10, 20));
    queue.moved(ImVec2(100, 24));
    queue.button(0, true);
    queue.button(0, false);
    queue.moved(ImVec2(700, 300));
    EXPECT_EQ(frame(queue, io), (Seen{100, 24, true, true}));
    EXPECT_EQ(frame(queue, io), (Seen{100, 24, false, true}));
    EXPECT_EQ(frame(queue, io), (Seen{700, 300, false, false}));
    EXPECT_EQ(frame(queue, io), (Seen{700, 300, false, false}));  // nothing new: unchanged
}

TEST(MouseQueue, OutsideTheWindowOnlyWhileDragging) {
    ImGuiIO io;
    toolkit::MouseQueue queue;
    queue.moved(ImVec2(50, 50));
    queue.button(0, true);
    queue.moved(ImVec2(-30, 900));
    queue.entered(false);
    EXPECT_EQ(frame(queue, io), (Seen{50, 50, true, true}));
    EXPECT_EQ(frame(queue, io), (Seen{-30, 900, true, false}));  // the drag goes on outside
    queue.button(0, false);
    EXPECT_EQ(frame(queue, io), (Seen{-FLT_MAX, -FLT_MAX, false, false}));  // released outside
    queue.moved(ImVec2(40, 40));
    EXPECT_EQ(frame(queue, io), (Seen{40, 40, false, false}));  // a move means it is back
}

}  // namespace
