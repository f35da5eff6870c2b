// The macOS side of the event loop's sleep: Cocoa's run loop has no descriptor to poll, so GLFW
// waits itself, bounded by the sources' waits; whether input waits is asked of AppKit's event
// queue (untested here).
#include "toolkit/platform/event_loop.h"

#import <AppKit/AppKit.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace toolkit {

// Looks at AppKit's queue without taking the event, so GLFW still handles it in order. Looking
// runs the main run loop once in its default mode, without waiting: what AppKit serves there
// (accessibility requests, which only read the tree and queue actions; appearance changes) may
// run inside this call. Called from the main thread only, as AppKit requires.
bool windowEventsQueued() {
    if (!NSApp) return false;
    @autoreleasepool {
        return [NSApp nextEventMatchingMask:NSEventMaskAny
                                  untilDate:[NSDate distantPast]
                                     inMode:NSDefaultRunLoopMode
                                    dequeue:NO] != nil;
    }
}

int windowConnection() { return -1; }

bool waitForWindowEvents(int timeoutMs) {
    if (!glfwGetCurrentContext()) return false;  // no window: nothing to wait for here
    if (timeoutMs < 0) glfwWaitEvents();
    else glfwWaitEventsTimeout(timeoutMs / 1000.0);
    return true;
}

}  // namespace toolkit
