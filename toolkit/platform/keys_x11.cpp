// X11: every key press of a burst reaches GLFW as a press of its own, by stamping a press that
// carries no later server time than the last press of the same key a millisecond after it.
//
// GLFW drops such a press while an input context is open (always, with Xlib's own input method)
// and its release with it; xdotool, voice control and switch access send many presses within one
// millisecond. The stamp is changed where Xlib turns the wire's event into an XEvent, before GLFW
// or the input method sees it, so what GLFW keeps is every press in order, and a press that an
// input method hands back (with the stamp it was given) is still recognised as the same press.
// Nothing else reads a key event's time: GLFW claims the selections at the server's current time.
#include "toolkit/platform/keys.h"

#include <X11/Xlibint.h>

// GLFW's X11 accessor, declared here rather than through glfw3native.h, which would also pull in
// the headers of X extensions we do not use.
extern "C" Display* glfwGetX11Display(void);

namespace toolkit {

namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// Xlib's own conversion, and the time given to the last press of each key code. Touched only
// inside the conversion, which Xlib runs with the display locked (GLFW turns on Xlib's threads),
// whichever thread reads the connection.
WireToEvent xlibConversion = nullptr;
Time lastPress[256] = {};

Bool convert(Display* display, XEvent* event, xEvent* wire) {
    const Bool queued = xlibConversion(display, event, wire);
    if (queued && event->type == KeyPress && event->xkey.keycode < 256) {
        Time& last = lastPress[event->xkey.keycode];
        // Later means later modulo the server's 32-bit millisecond clock, as GLFW compares.
        const Time since = (event->xkey.time - last) & 0xffffffffu;
        if (last != 0 && (since == 0 || since >= (Time(1) << 31)))
            event->xkey.time = (last + 1) & 0xffffffffu;
        last = event->xkey.time;
    }
    return queued;
}

}  // namespace

void keepEveryKeyPress() {
    Display* display = glfwGetX11Display();
    if (!display) return;
    // A display of its own for each glfwInit; once more on the same one changes nothing.
    const WireToEvent previous = XESetWireToEvent(display, KeyPress, convert);
    if (previous == convert) return;
    xlibConversion = previous;
    for (Time& last : lastPress) last = 0;
}

}  // namespace toolkit
