// The renderer's warm-up: the window's OpenGL context lent to a thread that draws, where nothing
// shows, what a first frame draws, so that a software renderer has compiled its pipeline (about
// 20 ms with Mesa's llvmpipe) by the time the first frame needs it. One source per platform:
// X11 (where only the tests draw the window with OpenGL) warms up; macOS does not (its OpenGL
// caches compiled programs, and its context would be used from two threads while the window
// resizes on the main one).
#pragma once

#include "base/thread.h"

struct GLFWwindow;

namespace toolkit {

class RendererWarmUp {
public:
    RendererWarmUp() = default;
    // finish()
    ~RendererWarmUp() { finish(); }
    RendererWarmUp(const RendererWarmUp&) = delete;
    RendererWarmUp& operator=(const RendererWarmUp&) = delete;

    // Starts the warm-up with the context of `window`, current on this thread; from then until
    // finish() the context is not current here. Where there is no warm-up, or no thread can
    // start, the context stays.
    void start(GLFWwindow* window);
    // Waits for the warm-up to end, and makes the context current on this thread again. Does
    // nothing when none runs.
    void finish();

private:
    GLFWwindow* window_ = nullptr;
    base::Thread thread_;  // holds the context while it runs
};

}  // namespace toolkit
