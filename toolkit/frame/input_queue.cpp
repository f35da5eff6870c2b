// The input queue: events recorded as they arrive and handed to Dear ImGui and the focus one press
// or release per frame.
#include "toolkit/frame/input_queue.h"

#include <cfloat>

namespace toolkit {

void InputQueue::push(const Event& event) {
    if (!events_.empty()) {
        Event& last = events_.back();
        if (event.kind == Event::Kind::move && last.kind == Event::Kind::move) {
            last = event;  // only where it ended matters
            return;
        }
        if (event.kind == Event::Kind::wheel && last.kind == Event::Kind::wheel) {
            last.pos.x += event.pos.x;
            last.pos.y += event.pos.y;
            last.time = event.time;
            return;
        }
    }
    if (events_.size() < kMaxEvents) events_.push_back(event);
}

void InputQueue::moved(ImVec2 pos, double time) {
    lastPos_ = pos;
    push(Event(Event::Kind::move, time, pos));
}

void InputQueue::button(int button, bool down, Modifiers modifiers, double time) {
    if (button < 0 || button >= 5) return;
    Event e(Event::Kind::button, time, lastPos_);
    e.button = button;
    e.down = down;
    e.modifiers = modifiers;
    push(e);
}

void InputQueue::wheel(ImVec2 offset, double time) { push(Event(Event::Kind::wheel, time, offset)); }

void InputQueue::entered(bool inside, double time) {
    push(Event(inside ? Event::Kind::enter : Event::Kind::leave, time, lastPos_));
}

void InputQueue::key(KeyPress key, double time) {
    Event e(Event::Kind::key, time);
    e.key = key;
    push(e);
}

void InputQueue::typed(char32_t character, double time) {
    Event e(Event::Kind::text, time);
    e.character = character;
    push(e);
}

void InputQueue::modifiers(Modifiers modifiers, double time) {
    Event e(Event::Kind::modifiers, time);
    e.modifiers = modifiers;
    push(e);
}

void InputQueue::focused(bool focused, double time) {
    Event e(Event::Kind::focus, time);
    e.down = focused;
    push(e);
}

bool InputQueue::apply(ImGuiIO& io, Focus& focus, double now) {
    double lastTime = now;
    bool frameEnds = false, moved = false;
    took_ = !events_.empty();
    while (!events_.empty() && !frameEnds) {
        // A press or release after a move waits for the next frame: the widgets first see the
        // pointer where it went with the buttons as they were (a drag reaches its end, a hover
        // shows), then the change.
        if (moved && events_.front().kind == Event::Kind::button) break;
        const Event e = events_.front();
        events_.pop_front();
        lastTime = e.time;
        switch (e.kind) {
        case Event::Kind::move:
            moved = moved || pos_.x != e.pos.x || pos_.y != e.pos.y || !inside_;
            pos_ = e.pos;
            inside_ = true;
            break;
        case Event::Kind::enter: inside_ = true; break;
        case Event::Kind::leave: inside_ = false; break;
        case Event::Kind::key: focus.key(e.key); break;
        case Event::Kind::text: focus.typed(e.character, e.time); break;
        case Event::Kind::modifiers: modifiers_ = e.modifiers; break;
        case Event::Kind::focus:
            windowFocused_ = e.down;
            io.AddFocusEvent(e.down);
            break;
        case Event::Kind::wheel:
            io.MouseWheelH += e.pos.x;
            io.MouseWheel += e.pos.y;
            frameEnds = true;  // turns apply where the pointer is now, before it moves on
            break;
        case Event::Kind::button:
            pos_ = e.pos;
            down_[e.button] = e.down;
            modifiers_ = e.modifiers;
            frameEnds = true;  // one press or release per frame
            break;
        }
    }
    bool anyDown = false;
    for (int i = 0; i < 5; ++i) {
        io.MouseDown[i] = down_[i];
        anyDown = anyDown || down_[i];
    }
    // While a button is held the pointer belongs to the window even outside it (a drag).
    io.MousePos = inside_ || anyDown ? pos_ : ImVec2(-FLT_MAX, -FLT_MAX);
    io.KeyShift = modifiers_.shift;
    io.KeyCtrl = modifiers_.ctrl;
    io.KeyAlt = modifiers_.alt;
    io.KeySuper = modifiers_.super;

    // Dear ImGui's clock: the last event's time while events wait (so the gaps between clicks
    // are the user's), the present once they are all taken; never backwards, never standing.
    const double target = events_.empty() ? now : lastTime;
    if (clock_ < 0) {
        clock_ = target;
    } else {
        const double delta = target - clock_ > 1e-6 ? target - clock_ : 1e-6;
        clock_ += delta;
        io.DeltaTime = float(delta);
    }
    return !events_.empty();
}

}  // namespace toolkit
