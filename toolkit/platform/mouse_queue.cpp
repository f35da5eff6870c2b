/*
 * Buffers pointer events and replays them into Dear ImGui's input state. The callbacks only
 * append, stamping buttons and crossings with lastPos_, while apply() drains the queue into pos_,
 * inside_ and down_, which persist between frames.
 */
#include "toolkit/platform/mouse_queue.h"

#include <cfloat>

namespace toolkit {

void MouseQueue::moved(ImVec2 pos) {
    lastPos_ = pos;
    events_.push_back({Event::Kind::move, pos});
}

void MouseQueue::button(int button, bool down) {
    // The number later indexes down_, which has five entries.
    if (button < 0 || button >= 5) return;
    events_.push_back({Event::Kind::button, lastPos_, button, down});
}

void MouseQueue::entered(bool inside) {
    events_.push_back({inside ? Event::Kind::enter : Event::Kind::leave, lastPos_});
}

bool MouseQueue::apply(ImGuiIO& io) {
    while (!events_.empty()) {
        Event e = events_.front();
        events_.pop_front();
        if (e.kind == Event::Kind::move) {
            pos_ = e.pos;
            inside_ = true;
        } else if (e.kind == Event::Kind::enter) {
            inside_ = true;
        } else if (e.kind == Event::Kind::leave) {
            // pos_ is kept, so a drag that leaves the window still reports its last position.
            inside_ = false;
        } else {
            pos_ = e.pos;
            down_[e.button] = e.down;
            break;  // one press or release per frame
        }
    }
    bool anyDown = false;
    for (int i = 0; i < 5; ++i) {
        io.MouseDown[i] = down_[i];
        anyDown = anyDown || down_[i];
    }
    // While a button is held the pointer belongs to the window even outside it (a drag).
    io.MousePos = inside_ || anyDown ? pos_ : ImVec2(-FLT_MAX, -FLT_MAX);
    // With move, press, release queued, the first call shows the press and returns true, the
    // second shows the release and returns false.
    return !events_.empty();
}

}  // namespace toolkit
