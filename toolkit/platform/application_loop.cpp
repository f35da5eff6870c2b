// The application's loop: the events that arrived, the actions assistive technologies asked for,
// the frames wanted, then pictures decoded and nearby rows prepared between frames, and a sleep
// only when nothing is left to do.
#include "toolkit/platform/application.h"

#include "toolkit/platform/window_state.h"

#include <GLFW/glfw3.h>

#include <chrono>

namespace toolkit {

void Application::run() {
    if (!window_) return;
    Window& window = *window_;
    while (!window.closeRequested()) {
        // Everything that has arrived, then sleep only when nothing asks for a frame: poll()
        // over the X connection and every source, with no timer.
        glfwPollEvents();
        loop_.poll();
        if (window.closeRequested()) break;
        // What assistive technologies asked for ("click"), as input: then the frames it changes.
        if (window.state_->access->runActions()) window.requestFrames(kSettleFrames);
        DecodeQueue& decodes = window.state_->frames->decodes();
        if (window.wantsFrame()) {
            window.drawFrame();
            --window.state_->pendingFrames;
            // Images that waited for their decode draw again, until none is left waiting.
            if (decodes.waiting() > 0) window.requestFrames(1);
        }
        // Pictures under way go on between frames, for a frame's time at most and less when
        // input arrives (none while queued input waits for its frames); a finished one is shown
        // by the next frame. The loop sleeps only when there is neither a frame to draw nor a
        // picture to decode.
        if (decodes.busy() && !window.state_->frames->input().pending()) {
            if (decodes.runBetweenFrames(std::chrono::milliseconds(16))) window.requestFrames(1);
            continue;
        }
        // Then the rows next to the lists' views, so that scrolling onto them draws what is
        // ready; only once that is done does the loop sleep.
        if (!window.wantsFrame() && !window.state_->frames->input().pending() && window.prepareNearby()) continue;
        if (!window.wantsFrame()) loop_.sleep();
    }
}

}  // namespace toolkit
