// The X11 side of the event loop's sleep: Xlib's queue and the X connection's descriptor.
#include "toolkit/platform/event_loop.h"

#include <X11/Xlib.h>

// GLFW's X11 accessor, declared here rather than through glfw3native.h, which would also pull in
// the headers of X extensions we do not use.
extern "C" Display* glfwGetX11Display(void);

namespace toolkit {

bool windowEventsQueued() {
    Display* display = glfwGetX11Display();
    // XPending flushes our requests and reads what the server sent; events it queued would not
    // wake a poll() on the connection.
    return display && XPending(display) > 0;
}

int windowConnection() {
    Display* display = glfwGetX11Display();
    return display ? ConnectionNumber(display) : -1;
}

bool waitForWindowEvents(int) {
    // The X connection is polled with the sources' descriptors; without one there is no window.
    return false;
}

}  // namespace toolkit
