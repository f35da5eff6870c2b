// The macOS side of the event loop's sleep: Cocoa's run loop has no descriptor to poll, so GLFW
// waits itself, bounded by the sources' waits (untested here).
#include "toolkit/platform/event_loop.h"

#include <GLFW/glfw3.h>

namespace toolkit {

bool windowEventsQueued() { return false; }

int windowConnection() { return -1; }

bool waitForWindowEvents(int timeoutMs) {
    if (!glfwGetCurrentContext()) return false;  // no window: nothing to wait for here
    if (timeoutMs < 0) glfwWaitEvents();
    else glfwWaitEventsTimeout(timeoutMs / 1000.0);
    return true;
}

}  // namespace toolkit
