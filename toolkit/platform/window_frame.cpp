// The window's frames: each built by the frame driver for the window's surface and clock, then
// the window's own part (the focus for assistive technologies, the size limits, the frames that
// follow); the first one built before the window shows; the rows near the lists' views prepared
// between frames.
#include "toolkit/platform/event_loop.h"
#include "toolkit/platform/window_state.h"

#include <GLFW/glfw3.h>

#include <chrono>

namespace toolkit {

void Window::show() {
    // Dear ImGui's first frame settles its windows' sizes and the layout, so the first frame on
    // screen is the second one built. This first one lays out, shapes and rasterises the text
    // but is not drawn: the X server would throw away what is drawn into a window not yet mapped.
    drawFrame(false);
    glfwShowWindow(state_->handle);
    state_->shown = true;
    state_->frames->showing();
    requestFrames(kSettleFrames);
}

bool Window::prepareNearby() {
    State& s = *state_;
    // A couple of milliseconds at a time, and not while input waits.
    const auto start = std::chrono::steady_clock::now();
    const auto stop = [&] {
        return s.frames->input().pending() || windowEventsQueued() ||
               std::chrono::steady_clock::now() - start > std::chrono::milliseconds(2);
    };
    return s.frames->prepareNearby(stop);
}

void Window::drawFrame(bool render) {
    State& s = *state_;
    const FrameDriver::Outcome frame = s.frames->frame(surfaceOf(s.handle), glfwGetTime(), render);
    if (!frame.built) return;  // minimised: nothing to draw
    s.access->focusIs(dynamic_cast<access::Node*>(s.frames->focus().focused()));
    s.updateSizeLimits();
    // A frame only built (input still queued, or not to be drawn) asks for the frames after it.
    if (!frame.drawn) {
        requestFrames(kSettleFrames);
        return;
    }
    // The first frame drawn since the window was shown is on screen now: the window registers
    // with the accessibility bus (which would have delayed it by a few ms).
    if (s.shown) s.access->frameOnScreen();
}

}  // namespace toolkit
