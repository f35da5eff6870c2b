// All input in the order it happened, mouse and keyboard in one queue, handed to Dear ImGui and to
// the keyboard focus so that nothing is lost or reordered however fast it comes.
//
// Dear ImGui 1.86 reads the pointer, the buttons and the modifiers once per frame, so a press, a
// release and a move that arrive together would all land where the pointer ended up and a click
// could miss its button or vanish; and keys handed to the focus at once would act before clicks
// that came earlier. This queue keeps each event with its position, modifiers and time, and lets
// each frame take the events up to the next change of a mouse button or turn of the wheel (and a
// change that follows a move waits for the frame after the move), so every press and release gets
// a frame of its own at its own position, a drag reaches where it ended before it is released, and
// every key reaches the focus in the frame of the events before it, after the clicks before it
// and before the clicks after it.
// Supports: moves (consecutive moves kept as the last), presses and releases of buttons 0 to 4,
// the wheel (consecutive turns added up), entering and leaving the window, the window getting or
// losing the keyboard, keys already mapped for the focus (platform/keys.h), typed characters
// (text, for the focus's type to find), modifier changes;
// Dear ImGui's clock following the times the events carry while it catches up, so a double click
// is judged by the gaps between its clicks' times, not between the frames that hand them on. The
// caller gives the times: the window stamps each event as its callback runs (when the event is
// dispatched, which follows the user's timing while the loop keeps up and lags it by as much as
// the loop does; events read in one batch are stamped close together); the headless screen stamps
// them with its frames' clock.
// Does not: read the platform (the window's callbacks feed it), or run threads. At most kMaxEvents
// wait; beyond, new events are dropped (only a flood far faster than frames could get there).
#pragma once

#include "toolkit/widgets/focus.h"

#include <imgui.h>

#include <cstddef>
#include <deque>

namespace toolkit {

// The modifier keys held, as Dear ImGui keeps them.
struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool super = false;
    bool operator==(const Modifiers&) const = default;
};

class InputQueue {
public:
    static constexpr std::size_t kMaxEvents = std::size_t{1} << 20;

    // The pointer moved to `pos` (window coordinates) at `time` (seconds, any fixed origin).
    void moved(ImVec2 pos, double time);
    // `button` was pressed (down) or released where the pointer last moved to, with `modifiers`.
    void button(int button, bool down, Modifiers modifiers, double time);
    // The wheel turned by `offset` (x: sideways, y: away from the user), over where the pointer is.
    void wheel(ImVec2 offset, double time);
    // The pointer entered or left the window.
    void entered(bool inside, double time);
    // A key for the keyboard focus.
    void key(KeyPress key, double time);
    // A character typed (text input, a Unicode code point), for the keyboard focus.
    void typed(char32_t character, double time);
    // The modifier keys held changed.
    void modifiers(Modifiers modifiers, double time);
    // The window got (`focused`) or lost the keyboard; Dear ImGui hears of it (AddFocusEvent) in
    // order with the rest.
    void focused(bool focused, double time);

    // Takes the events up to and including the next button change or wheel turn (up to but not
    // including a button change that follows a move): sets io's pointer, buttons, wheel and
    // modifiers from them, hands their keys and typed text to `focus` and the window's keyboard
    // changes to io (and to windowFocused()), and moves io.DeltaTime so that Dear ImGui's clock reads the time of the last
    // event taken (or `now` once nothing waits). Call after the platform backend's NewFrame,
    // before ImGui::NewFrame.
    // Returns whether events are left for later frames.
    bool apply(ImGuiIO& io, Focus& focus, double now);
    // Whether events wait.
    bool pending() const { return !events_.empty(); }
    // Whether the last apply() took any event.
    bool took() const { return took_; }
    // Whether the window has the keyboard as of the events applied (true until told otherwise).
    bool windowFocused() const { return windowFocused_; }

private:
    struct Event {
        enum class Kind { move, button, wheel, enter, leave, key, text, modifiers, focus };
        Event(Kind k, double t, ImVec2 p = ImVec2(0, 0)) : kind(k), time(t), pos(p) {}
        Kind kind;
        double time;
        ImVec2 pos;           // move: where; wheel: the offset
        int button = 0;
        bool down = false;    // button: pressed; focus: got the keyboard
        Modifiers modifiers;  // button, modifiers
        KeyPress key{FocusKey::press};
        char32_t character = 0;  // text
    };
    void push(const Event& event);

    std::deque<Event> events_;
    ImVec2 lastPos_{0, 0};   // where the latest queued move went
    ImVec2 pos_{0, 0};       // where the pointer is as of the events applied
    bool inside_ = false;
    bool windowFocused_ = true;
    bool down_[5] = {};
    Modifiers modifiers_;
    double clock_ = -1;      // Dear ImGui's time as this queue has set it; below 0: not yet
    bool took_ = false;
};

}  // namespace toolkit
