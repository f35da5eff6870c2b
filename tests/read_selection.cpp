// Prints the text of an X selection (CLIPBOARD by default, or PRIMARY) as UTF-8, for the
// end-to-end tests to read what a program copied. Exits 1 when nobody owns the selection or no
// answer comes within two seconds. Usage: read_selection [CLIPBOARD|PRIMARY]
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// The selection's text on standard output; 0 when it was read.
int read(Display* display, const char* name) {
    const Atom selection = XInternAtom(display, name, False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "READ_SELECTION", False);
    if (XGetSelectionOwner(display, selection) == None) return 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(display, selection, utf8, property, window, CurrentTime);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != SelectionNotify) continue;
            if (event.xselection.property == None) return 1;
            Atom type;
            int format;
            unsigned long count = 0, left = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType, &type,
                                   &format, &count, &left, &data) != Success)
                return 1;
            if (data) {
                std::fwrite(data, 1, count * (format / 8), stdout);
                XFree(data);
            }
            return 0;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 1;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(left.count()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    const int status = read(display, argc > 1 ? argv[1] : "CLIPBOARD");
    XCloseDisplay(display);
    return status;
}
