// xprobe: starts a windowed program and measures it from outside, through the X server and /proc.
//
//   xprobe [--dir DIR] [--wait MS] [--idle SECONDS] [--settle MS] [--timeout SECONDS]
//          [--stdout FILE] [--any-window] [--click X,Y --watch X0,Y0,X1,Y1 [--clicks N]]
//          -- COMMAND [ARGS...]
//
// Supports: one X server without a window manager (the program's top-level window is a child of
// the root window and maps directly), as the benchmark's own Xvfb gives.
// Does not: follow windows that a window manager reparents, or programs that fork away.
//
// What it measures, from a clock read just before the fork:
//   mapped_ms       the first MapNotify of a top-level window whose _NET_WM_PID is the child's;
//   first_frame_ms  the first drawing into that window after it was mapped (a DAMAGE event: the
//                   server has the program's pixels for the window, so the frame is on screen),
//                   and the CPU time spent by then, by all threads and by the main thread;
//   then, from the first frame on (or --wait milliseconds after it), over --idle seconds: CPU (all
//   threads, from /proc/PID/task/*/schedstat), context switches of all threads (idle_wakeups, from
//   the voluntary and involuntary counts in /proc/PID/task/*/status: each voluntary one is the
//   thread going to sleep, so it woke once more) and frames drawn meanwhile (damage events);
//   after --settle more milliseconds, resident memory (VmRSS, VmHWM, and RssAnon, the private
//   anonymous part) from /proc/PID/status;
//   with --click, N times (default 1): the pointer goes to X,Y (window coordinates) and the left
//   button is pressed there through XTest; when the frames settle, the release is sent, and
//   click_ms is the time from the release to the first drawing after which the pixels of the
//   --watch rectangle differ from before the release (so the press's effect is on screen);
//   last it sends WM_DELETE_WINDOW, as a title-bar close button does, and close_ms is the time
//   from that request to the process's exit.
// --any-window takes the first top-level window mapped by any process, for a COMMAND that wraps
// the program (a profiler); CPU and memory are then the wrapper's own.
// Output: one "key value" line per figure on standard output; on failure an "error ..." line and
// status 1. A click whose effect does not show within two seconds gives a "click_missed" line. The program's standard output goes to --stdout FILE (default /dev/null).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int ignoreXError(Display*, XErrorEvent*) { return 0; }  // windows may vanish while we look

[[noreturn]] void fail(const std::string& what, pid_t child) {
    std::printf("error %s\n", what.c_str());
    std::fflush(stdout);
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    std::exit(1);
}

// CPU time of every live thread of the process, in nanoseconds.
std::optional<double> cpuNs(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return std::nullopt;
    double total = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(dir + "/" + e->d_name + "/schedstat");
        double ns = 0;
        if (f >> ns) total += ns;
    }
    closedir(d);
    return total;
}

// utime + stime of the whole process in clock ticks, as a cross-check of cpuNs.
std::optional<double> cpuTicks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto close = all.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return utime + stime;
}

// A "VmRSS:" style field of /proc/PID/status in KiB, or -1.
long statusKiB(pid_t pid, const char* key) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// Context switches of every live thread, by thread id: voluntary and involuntary.
struct Switches {
    long voluntary = 0;
    long involuntary = 0;
};
std::map<std::string, Switches> switchesByThread(pid_t pid) {
    std::map<std::string, Switches> out;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(dir + "/" + e->d_name + "/status");
        std::string line;
        Switches s;
        while (std::getline(f, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) s.voluntary = std::atol(line.c_str() + 24);
            else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) s.involuntary = std::atol(line.c_str() + 27);
        }
        out[e->d_name] = s;
    }
    closedir(d);
    return out;
}

// Switches between two samples; a thread that started in between counts from zero. A thread that
// ended in between is missed (the launcher's threads live as long as it does).
Switches switchesBetween(const std::map<std::string, Switches>& before,
                         const std::map<std::string, Switches>& after) {
    Switches total;
    for (const auto& [tid, now] : after) {
        auto then = before.find(tid);
        total.voluntary += now.voluntary - (then == before.end() ? 0 : then->second.voluntary);
        total.involuntary += now.involuntary - (then == before.end() ? 0 : then->second.involuntary);
    }
    return total;
}

long windowPid(Display* dpy, Window w, Atom netWmPid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && type == XA_CARDINAL && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr) XFree(data);
    return pid;
}

struct Options {
    std::string dir = ".";
    std::string stdoutPath = "/dev/null";
    double waitMs = 0;
    double idleSeconds = 0;
    double settleMs = 0;
    bool click = false;
    int clickX = 0, clickY = 0;
    int watch[4] = {0, 0, 0, 0};  // x0, y0, x1, y1
    int clicks = 1;
    double timeoutSeconds = 30;
    bool anyWindow = false;
    std::vector<char*> command;
};

Options parse(int argc, char** argv) {
    Options o;
    int i = 1;
    auto value = [&](const char* name) -> std::string {
        if (i + 1 >= argc) fail(std::string("missing value for ") + name, 0);
        return argv[++i];
    };
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") { ++i; break; }
        if (a == "--dir") o.dir = value("--dir");
        else if (a == "--stdout") o.stdoutPath = value("--stdout");
        else if (a == "--wait") o.waitMs = std::atof(value("--wait").c_str());
        else if (a == "--idle") o.idleSeconds = std::atof(value("--idle").c_str());
        else if (a == "--click") {
            std::string v = value("--click");
            if (std::sscanf(v.c_str(), "%d,%d", &o.clickX, &o.clickY) != 2) fail("--click wants X,Y", 0);
            o.click = true;
        } else if (a == "--watch") {
            std::string v = value("--watch");
            int* w = o.watch;
            if (std::sscanf(v.c_str(), "%d,%d,%d,%d", &w[0], &w[1], &w[2], &w[3]) != 4 || w[2] <= w[0] || w[3] <= w[1])
                fail("--watch wants X0,Y0,X1,Y1 with X1 > X0 and Y1 > Y0", 0);
        } else if (a == "--clicks") o.clicks = std::atoi(value("--clicks").c_str());
        else if (a == "--settle") o.settleMs = std::atof(value("--settle").c_str());
        else if (a == "--timeout") o.timeoutSeconds = std::atof(value("--timeout").c_str());
        else if (a == "--any-window") o.anyWindow = true;
        else fail("unknown option " + a, 0);
    }
    for (; i < argc; ++i) o.command.push_back(argv[i]);
    if (o.command.empty()) fail("usage: xprobe [options] -- COMMAND [ARGS...]", 0);
    if (o.click && o.watch[2] == 0) fail("--click needs --watch", 0);
    if (o.clicks < 1 || o.clicks > 1000) fail("--clicks wants 1 to 1000", 0);
    o.command.push_back(nullptr);
    return o;
}

class Probe {
public:
    explicit Probe(Display* dpy) : dpy_(dpy) {
        netWmPid_ = XInternAtom(dpy, "_NET_WM_PID", False);
        wmProtocols_ = XInternAtom(dpy, "WM_PROTOCOLS", False);
        wmDelete_ = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        int error = 0;
        if (!XDamageQueryExtension(dpy, &damageEvent_, &error))
            fail("the X server has no DAMAGE extension", 0);
        int major = 0, minor = 0;
        hasXTest = XTestQueryExtension(dpy, &error, &error, &major, &minor);
        // Listen before the child exists, so that no creation or mapping can be missed.
        XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
        XSync(dpy, False);
    }

    // Handles every queued event; returns once none is left.
    void drain(double now) {
        while (XPending(dpy_)) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            handle(ev, now);
        }
    }

    // Waits up to timeoutMs for X events, handling them with their arrival time.
    void pump(double timeoutMs) {
        drain(nowMs());
        int fd = ConnectionNumber(dpy_);
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval tv{};
        if (timeoutMs < 0) timeoutMs = 0;
        tv.tv_sec = static_cast<long>(timeoutMs / 1000);
        tv.tv_usec = static_cast<long>((timeoutMs - tv.tv_sec * 1000.0) * 1000);
        if (select(fd + 1, &fds, nullptr, nullptr, &tv) > 0) drain(nowMs());
    }

    void sendClose() {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = wmProtocols_;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(wmDelete_);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy_, window, False, NoEventMask, &ev);
        XFlush(dpy_);
    }

    // The pixels of the window's rectangle [x0, x1) x [y0, y1), row by row; empty if unreadable.
    std::vector<unsigned long> pixels(const int (&r)[4]) {
        std::vector<unsigned long> out;
        XImage* image = XGetImage(dpy_, window, r[0], r[1], unsigned(r[2] - r[0]), unsigned(r[3] - r[1]),
                                  AllPlanes, ZPixmap);
        if (image == nullptr) return out;
        out.reserve(std::size_t(r[2] - r[0]) * std::size_t(r[3] - r[1]));
        for (int y = 0; y < r[3] - r[1]; ++y)
            for (int x = 0; x < r[2] - r[0]; ++x) out.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return out;
    }

    // Moves the pointer to (x, y) in the window, through XTest, as a user's mouse would.
    void movePointer(int x, int y) {
        int rootX = 0, rootY = 0;
        Window ignored;
        XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), x, y, &rootX, &rootY, &ignored);
        XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rootX, rootY, CurrentTime);
        XSync(dpy_, False);
    }

    // Presses or releases the left button through XTest; returns once the server has it.
    void button(bool down) {
        XTestFakeButtonEvent(dpy_, 1, down ? True : False, CurrentTime);
        XSync(dpy_, False);
    }

    bool hasXTest = false;
    pid_t child = 0;
    bool anyWindow = false;    // take any top-level window, not only the child's
    Window window = None;      // the child's top-level window, once mapped
    double mappedAt = -1;      // arrival time of its MapNotify
    double firstFrameAt = -1;  // arrival time of the first damage after it
    long damageEvents = 0;     // damage events on that window since it was mapped
    double lastDamageAt = -1;  // arrival time of the latest of them

private:
    void handle(const XEvent& ev, double now) {
        if (ev.type == CreateNotify && ev.xcreatewindow.parent == DefaultRootWindow(dpy_)) {
            // Track drawing from creation on: a frame drawn right after mapping must not slip
            // through before we ask for it.
            XDamageCreate(dpy_, ev.xcreatewindow.window, XDamageReportRawRectangles);
        } else if (ev.type == MapNotify && window == None &&
                   ev.xmap.event == DefaultRootWindow(dpy_) && !ev.xmap.override_redirect) {
            if (anyWindow || windowPid(dpy_, ev.xmap.window, netWmPid_) == child) {
                window = ev.xmap.window;
                mappedAt = now;
            }
        } else if (ev.type == damageEvent_ + XDamageNotify) {
            auto& d = reinterpret_cast<const XDamageNotifyEvent&>(ev);
            if (window != None && d.drawable == window) {
                ++damageEvents;
                lastDamageAt = now;
                if (firstFrameAt < 0) firstFrameAt = now;
            }
        }
    }

    Display* dpy_;
    Atom netWmPid_, wmProtocols_, wmDelete_;
    int damageEvent_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options opt = parse(argc, argv);
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) fail("cannot open the X display", 0);
    XSetErrorHandler(ignoreXError);
    Probe probe(dpy);

    double start = nowMs();
    pid_t pid = fork();
    if (pid < 0) fail(std::string("fork: ") + std::strerror(errno), 0);
    if (pid == 0) {
        close(ConnectionNumber(dpy));
        if (chdir(opt.dir.c_str()) != 0) _exit(126);
        int out = open(opt.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            close(out);
        }
        execvp(opt.command[0], opt.command.data());
        _exit(127);
    }
    probe.child = pid;
    probe.anyWindow = opt.anyWindow;
    std::printf("pid %d\n", pid);

    int earlyStatus = 0;
    auto exited = [&]() { return waitpid(pid, &earlyStatus, WNOHANG) == pid; };

    double deadline = start + opt.timeoutSeconds * 1000;
    while (probe.firstFrameAt < 0) {
        if (nowMs() > deadline) fail("no frame on screen before the timeout", pid);
        probe.pump(5);
        if (probe.firstFrameAt < 0 && exited()) {
            int code = WIFEXITED(earlyStatus) ? WEXITSTATUS(earlyStatus) : 128 + WTERMSIG(earlyStatus);
            fail(code == 127 ? "cannot run the command (exec failed; give a path that holds from --dir)"
                 : code == 126 ? "cannot enter the --dir folder"
                               : "the program ended with status " + std::to_string(code) + " before showing a frame", 0);
        }
    }
    std::printf("mapped_ms %.3f\n", probe.mappedAt - start);
    std::printf("first_frame_ms %.3f\n", probe.firstFrameAt - start);
    // CPU spent until then: all threads, and the main thread alone (is start-up CPU-bound?).
    if (auto ns = cpuNs(pid)) std::printf("first_frame_cpu_ms %.3f\n", *ns / 1e6);
    {
        std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
        double ns = 0;
        if (f >> ns) std::printf("first_frame_main_cpu_ms %.3f\n", ns / 1e6);
    }
    std::printf("rss_shown_kib %ld\n", statusKiB(pid, "VmRSS"));

    auto pause = [&](double ms) {
        double end = nowMs() + ms;
        while (nowMs() < end) probe.pump(end - nowMs());
    };
    if (opt.click && !probe.hasXTest) fail("the X server has no XTEST extension", pid);
    pause(opt.waitMs);

    if (opt.idleSeconds > 0) {
        long framesBefore = probe.damageEvents;
        auto switches0 = switchesByThread(pid);
        auto ns0 = cpuNs(pid);
        auto ticks0 = cpuTicks(pid);
        double t0 = nowMs();
        double end = t0 + opt.idleSeconds * 1000;
        while (nowMs() < end) probe.pump(end - nowMs());
        auto ns1 = cpuNs(pid);
        auto ticks1 = cpuTicks(pid);
        Switches switches = switchesBetween(switches0, switchesByThread(pid));
        double wallMs = nowMs() - t0;
        if (!ns0 || !ns1 || !ticks0 || !ticks1) fail("cannot read the program's CPU time", pid);
        double cpuMs = (*ns1 - *ns0) / 1e6;
        std::printf("idle_wall_ms %.3f\n", wallMs);
        std::printf("idle_cpu_ms %.3f\n", cpuMs);
        std::printf("idle_cpu_percent %.4f\n", 100.0 * cpuMs / wallMs);
        std::printf("idle_cpu_ticks %.0f\n", *ticks1 - *ticks0);
        std::printf("idle_frames %ld\n", probe.damageEvents - framesBefore);
        std::printf("idle_wakeups %ld\n", switches.voluntary + switches.involuntary);
        std::printf("idle_voluntary_switches %ld\n", switches.voluntary);
        std::printf("idle_involuntary_switches %ld\n", switches.involuntary);
        std::printf("idle_threads %zu\n", switchesByThread(pid).size());
    }

    pause(opt.settleMs);
    std::printf("rss_kib %ld\n", statusKiB(pid, "VmRSS"));
    std::printf("hwm_kib %ld\n", statusKiB(pid, "VmHWM"));
    std::printf("rss_anon_kib %ld\n", statusKiB(pid, "RssAnon"));
    std::fflush(stdout);

    // Each click: the pointer onto the target and the button down, then, once the frames that
    // follow have settled, the release, timed to the first frame whose watched pixels changed.
    for (int i = 0; opt.click && i < opt.clicks; ++i) {
        probe.movePointer(opt.clickX, opt.clickY);
        pause(150);
        probe.button(true);
        pause(150);
        std::vector<unsigned long> before = probe.pixels(opt.watch);
        if (before.empty()) fail("cannot read the window's pixels", pid);
        long damage = probe.damageEvents;
        double releasedAt = nowMs();
        probe.button(false);
        double shownAt = -1;
        while (shownAt < 0 && nowMs() - releasedAt < 2000) {
            probe.pump(2);
            if (probe.damageEvents == damage) continue;
            damage = probe.damageEvents;
            // The pixels now are those of the latest frame, or newer: time it by that frame.
            double frameAt = probe.lastDamageAt;
            if (probe.pixels(opt.watch) != before) shownAt = frameAt;
        }
        if (shownAt < 0)
            std::printf("click_missed %d\n", i + 1);
        else
            std::printf("click_ms %.3f\n", shownAt - releasedAt);
        std::fflush(stdout);
        pause(100);
    }

    probe.drain(nowMs());
    double closeAt = nowMs();
    probe.sendClose();
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (nowMs() - closeAt > opt.timeoutSeconds * 1000) fail("the program did not end after the close request", pid);
        timespec pause{0, 50000};  // 50 us
        nanosleep(&pause, nullptr);
    }
    std::printf("close_ms %.3f\n", nowMs() - closeAt);
    std::printf("exit_status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    XCloseDisplay(dpy);
    return 0;
}
