// The private X server: Xvfb started and stopped, its windows and its pixels.
#include "e2e_xserver.h"

#include "child_process.h"
#include "sanitizer_build.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_build::slowdown;

namespace {


// A window may vanish between listing it and asking about it; Xlib's default handler would end
// the test for that.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }
using test_process::reap;

// How far a colour channel's mask lies from bit 0, and its width in bits.
void maskShape(unsigned long mask, int& shift, int& bits) {
    shift = 0;
    bits = 0;
    // Without this return a zero mask would keep the first loop running forever. Otherwise 0xff00
    // gives shift 8 and 8 bits.
    if (!mask) return;
    while (!(mask & 1)) { mask >>= 1; ++shift; }
    while (mask & 1) { mask >>= 1; ++bits; }
}

}  // namespace

// ---- XServer

XServer::~XServer() { stop(); }

bool XServer::start(std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) {
        error = "pipe failed";
        return false;
    }
    pid_ = fork();
    if (pid_ < 0) {
        error = "fork failed";
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid_ == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // The pipe's write end stays open across the exec, and its number tells Xvfb where to
        // write the display number.
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent has to drop its copy of the write end: only then does read() report the end of
    // the pipe when Xvfb exits without writing a number.
    close(fds[1]);
    // The server writes its display number and a line feed once it accepts connections.
    std::string number;
    const auto deadline = Clock::now() + 10s * slowdown();
    while (Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop check the deadline again while the server is
        // silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        // Reading byte by byte stops exactly at the line feed: "3" and a line feed give the
        // display ":3". An end of file or a read error also leaves the loop, and an empty number
        // is then the failure.
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        error = "Xvfb did not start";
        stop();
        return false;
    }
    display_ = ":" + number;
    // The handler applies to the whole process, not to this connection alone.
    XSetErrorHandler(ignoreXErrors);
    connection_ = XOpenDisplay(display_.c_str());
    if (!connection_) {
        error = "cannot connect to Xvfb on " + display_;
        stop();
        return false;
    }
    // The launcher and the X tools are not to inherit this connection.
    fcntl(ConnectionNumber(connection_), F_SETFD, FD_CLOEXEC);
    return true;
}

void XServer::stop() {
    // The connection is closed while the server still runs, since Xlib by default ends the whole
    // process when it finds a connection broken.
    if (connection_) XCloseDisplay(connection_);
    connection_ = nullptr;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (!reap(pid_, 5s)) {
            ::kill(pid_, SIGKILL);
            reap(pid_, 5s);
        }
    }
    // Forgetting the id makes a second stop() do nothing and leaves the object ready for another
    // start().
    pid_ = -1;
}

std::string XServer::run(const std::string& command) const {
    std::string out;
    // The shell applies the assignment to the first simple command only; later commands in a list
    // or pipeline keep the DISPLAY of the test. The call blocks until the command closes its
    // output and ends, and its exit status is dropped.
    FILE* pipe = popen(("DISPLAY=" + display_ + " " + command).c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

unsigned long XServer::findWindow(pid_t pid, const std::string& title) const {
    if (!connection_) return 0;
    Display* d = connection_;
    XSync(d, False);
    ::Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are listed. That is enough without a window manager, which
    // would put top-level windows inside frames of its own.
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        // A window that vanished since the listing makes this call return 0 and is skipped, as are
        // windows that are not mapped.
        if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Xlib hands back 32-bit property items as an array of long, even where long has 64 bits,
        // hence the read through unsigned long.
        bool ours = XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                       &items, &after, &data) == Success &&
                    data && format == 32 && items == 1 &&
                    static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data) XFree(data);
        char* name = nullptr;
        if (ours && XFetchName(d, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

std::string XServer::grab(int x, int y, int width, int height) const {
    if (!connection_ || width <= 0 || height <= 0) return {};
    // The rectangle has to lie inside the screen; otherwise the server answers with an error,
    // which the handler ignores, and the null image becomes an empty result.
    XImage* image = XGetImage(connection_, DefaultRootWindow(connection_), x, y, unsigned(width),
                              unsigned(height), AllPlanes, ZPixmap);
    if (!image) return {};
    int shifts[3], bits[3];
    maskShape(image->red_mask, shifts[0], bits[0]);
    maskShape(image->green_mask, shifts[1], bits[1]);
    maskShape(image->blue_mask, shifts[2], bits[2]);
    std::string rgb;
    rgb.reserve(std::size_t(width) * std::size_t(height) * 3);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            unsigned long pixel = XGetPixel(image, column, row);
            for (int c = 0; c < 3; ++c) {
                unsigned long value = (pixel >> shifts[c]) & ((1ul << bits[c]) - 1);
                // Each channel is brought to 8 bits: wider ones lose their low bits (10 bits, 1023
                // becomes 255), narrower ones are shifted up (5 bits, 31 becomes 248).
                rgb += char(bits[c] >= 8 ? value >> (bits[c] - 8) : value << (8 - bits[c]));
            }
        }
    }
    // This frees the pixel data along with the image structure.
    XDestroyImage(image);
    return rgb;
}

}  // namespace e2e
