// Mouse input in the order it happened, handed to Dear ImGui one button change per frame.
//
// Dear ImGui 1.86's GLFW backend reads the pointer's position when a frame starts, so a press, a
// release and a move that arrive together would all land where the pointer ended up, and a click
// could miss its button. This queue keeps each event with the position it happened at and lets
// each frame see at most one press or release, at its own position.
// Supports: moves, presses and releases of buttons 0 to 4, entering and leaving the window.
// Does not: handle the wheel or the keyboard (the backend does), or run threads.
#pragma once

#include <imgui.h>

#include <deque>

namespace toolkit {

class MouseQueue {
public:
    // The pointer moved to `pos` (window coordinates).
    void moved(ImVec2 pos);
    // `button` was pressed (down) or released where the pointer last moved to.
    void button(int button, bool down);
    // The pointer entered or left the window.
    void entered(bool inside);

    // Takes the events up to and including the next press or release and sets io.MousePos and
    // io.MouseDown from them. Returns true while events are left for later frames.
    bool apply(ImGuiIO& io);

private:
    struct Event {
        enum class Kind { move, button, enter, leave } kind;
        ImVec2 pos;
        int button = 0;
        bool down = false;
    };
    std::deque<Event> events_;
    ImVec2 lastPos_{0, 0};   // where the latest queued move went
    ImVec2 pos_{0, 0};       // where the pointer is as of the events applied
    bool inside_ = false;
    bool down_[5] = {};
};

}  // namespace toolkit
