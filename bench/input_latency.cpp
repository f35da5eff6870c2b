// input_latency: how soon the real launcher answers a click, idle and while it decodes the largest
// picture there is (16384 x 16384), measured from outside through the X server.
//
//   input_latency LAUNCHER WORKDIR [CLICKS]
//
// Writes two folders in WORKDIR (rows "A" and "B"; in the second, A has the large icon), starts the
// launcher in each, and clicks B's "Generate" CLICKS times (default 15) through XTest, 150 ms apart:
// each latency is the time from the press to the first damage of the launcher's window after it
// (the frame that shows the press). While the picture decodes, the launcher draws no frame of its
// own accord, so that damage is the answer. Prints "idle_ms", "decoding_ms" (medians), their ratio
// and the frame time at 60 Hz. A benchmark: it reports, it never fails on a time.
#include "../tests/png_writer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The viewable top-level window of process `pid`; 0 when there is none yet.
Window windowOf(Display* d, pid_t pid) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success && data && items == 1 &&
            pid_t(*reinterpret_cast<unsigned long*>(data)) == pid)
            found = children[i];
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

// Waits up to `ms` for a damage event on the connection; whether one came.
bool waitForDamage(Display* d, int damageEvent, double ms) {
    const double deadline = nowMs() + ms;
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == damageEvent + XDamageNotify) return true;
        }
        const double left = deadline - nowMs();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, int(left) + 1);
    }
}

// Drains damage events for `ms`.
void quiet(Display* d, int damageEvent, double ms) {
    const double end = nowMs() + ms;
    while (nowMs() < end) waitForDamage(d, damageEvent, end - nowMs());
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The latencies of `clicks` clicks on the launcher started in `dir`.
std::vector<double> measure(Display* d, int damageEvent, const char* launcher, const std::string& dir, int clicks) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl(launcher, launcher, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::vector<double> latencies;
    Window w = 0;
    for (double end = nowMs() + 10000; !w && nowMs() < end; usleep(20000)) w = windowOf(d, pid);
    if (w) {
        const Damage damage = XDamageCreate(d, w, XDamageReportNonEmpty);
        XTestFakeMotionEvent(d, -1, 790, 24, 0);  // hovering nothing
        XSync(d, False);
        quiet(d, damageEvent, 300);  // the first frames, the icons' first slot
        for (int i = 0; i < clicks; ++i) {
            XTestFakeMotionEvent(d, -1, 100, 68, 0);  // B's "Generate" (one-letter names)
            XSync(d, False);
            quiet(d, damageEvent, 60);  // the hover's frames
            XDamageSubtract(d, damage, None, None);
            const double pressed = nowMs();
            XTestFakeButtonEvent(d, 1, True, 0);
            XFlush(d);
            if (waitForDamage(d, damageEvent, 2000)) latencies.push_back(nowMs() - pressed);
            XDamageSubtract(d, damage, None, None);
            XTestFakeButtonEvent(d, 1, False, 0);
            XTestFakeMotionEvent(d, -1, 790, 24, 0);
            XSync(d, False);
            quiet(d, damageEvent, 90);
        }
        XDamageDestroy(d, damage);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return latencies;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: input_latency LAUNCHER WORKDIR [CLICKS]\n");
        return 2;
    }
    const int clicks = argc > 3 ? std::atoi(argv[3]) : 15;
    Display* d = XOpenDisplay(nullptr);
    int damageEvent = 0, damageError = 0, a = 0, b = 0, c = 0, e = 0;
    if (!d || !XDamageQueryExtension(d, &damageEvent, &damageError) || !XTestQueryExtension(d, &a, &b, &c, &e)) {
        std::printf("error no X server with DAMAGE and XTEST\n");
        return 1;
    }
    XSetErrorHandler(ignoreXError);
    const std::string idle = std::string(argv[2]) + "/latency_idle", busy = std::string(argv[2]) + "/latency_decoding";
    for (const std::string& dir : {idle, busy}) {
        std::system(("mkdir -p '" + dir + "'").c_str());
        std::ofstream(dir + "/projects.json") << R"([{"path": "A"}, {"path": "B"}])";
    }
    const std::string png = pngwriter::solid(16384, 16384, 255, 0, 0);
    std::ofstream(busy + "/A.png", std::ios::binary).write(png.data(), std::streamsize(png.size()));

    char* launcher = realpath(argv[1], nullptr);  // the launcher runs in the folders
    if (!launcher) {
        std::printf("error no launcher at %s\n", argv[1]);
        return 1;
    }
    const double idleMs = median(measure(d, damageEvent, launcher, idle, clicks));
    const double busyMs = median(measure(d, damageEvent, launcher, busy, clicks));
    std::free(launcher);
    std::printf("idle_ms %.2f\ndecoding_ms %.2f\nratio %.2f\nframe_ms %.2f\n", idleMs, busyMs,
                idleMs > 0 ? busyMs / idleMs : -1.0, 1000.0 / 60);
    XCloseDisplay(d);
    return idleMs > 0 && busyMs > 0 ? 0 : 1;
}
