#include "e2e_support.h"

#include "child_process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kLauncherBinary = TEST_BINARY_DIR "/launcher";
const char* const kSendCloseBinary = TEST_BINARY_DIR "/tests/send_close";

// A window may vanish between listing it and asking about it; Xlib's default handler would end
// the test for that.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

using test_process::exitStatus;
using test_process::reap;

// The number on the line "<key>: <number> kB" of /proc/<pid>/status; -1 when missing.
long statusField(const std::string& status, const std::string& key) {
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

// How far a colour channel's mask lies from bit 0, and its width in bits.
void maskShape(unsigned long mask, int& shift, int& bits) {
    shift = 0;
    bits = 0;
    if (!mask) return;
    while (!(mask & 1)) { mask >>= 1; ++shift; }
    while (mask & 1) { mask >>= 1; ++bits; }
}

}  // namespace


std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes its display number and a line feed once it accepts connections.
    std::string number;
    const auto deadline = Clock::now() + 10s * slowdown();
    while (Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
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
    if (connection_) XCloseDisplay(connection_);
    connection_ = nullptr;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (!reap(pid_, 5s)) {
            ::kill(pid_, SIGKILL);
            reap(pid_, 5s);
        }
    }
    pid_ = -1;
}

std::string XServer::run(const std::string& command) const {
    std::string out;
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
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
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
                rgb += char(bits[c] >= 8 ? value >> (bits[c] - 8) : value << (8 - bits[c]));
            }
        }
    }
    XDestroyImage(image);
    return rgb;
}

// ---- Launcher

Launcher::~Launcher() { kill(); }

bool Launcher::start(const XServer& server, const fs::path& dir, const fs::path& outputs,
                     std::string& error) {
    server_ = &server;
    return spawn(&server.display(), dir, outputs, error);
}

bool Launcher::startWithoutDisplay(const fs::path& dir, const fs::path& outputs, std::string& error) {
    server_ = nullptr;
    return spawn(nullptr, dir, outputs, error);
}

bool Launcher::spawn(const std::string* display, const fs::path& dir, const fs::path& outputs,
                     std::string& error) {
    outputs_ = outputs;
    status_.reset();  // a Launcher may run the program again once the last run has ended
    const std::string out = outputs.string() + ".stdout", err = outputs.string() + ".stderr";
    pid_ = fork();
    if (pid_ < 0) {
        error = "fork failed";
        return false;
    }
    if (pid_ == 0) {
        int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDONLY);
        if (outFd < 0 || errFd < 0 || null < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(null, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (display)
            setenv("DISPLAY", display->c_str(), 1);
        else
            unsetenv("DISPLAY");
        if (sanitizerBuild() && !byHand) {
            // The leak check at exit, with the full stack of every allocation so that leak
            // suppressions match inside system libraries (the launcher's own defaults leave both
            // off); llvmpipe's JIT registers unwind tables while that walk holds the unwinder's
            // lock, and the first frame would deadlock, so Mesa's softpipe renderer, without its
            // LLVM vertex path, draws the same window without a JIT.
            const char* given = std::getenv("LSAN_OPTIONS");
            const std::string options = std::string(given && *given ? given : "") + (given && *given ? ":" : "") +
                                        "detect_leaks=1:fast_unwind_on_malloc=0";
            setenv("LSAN_OPTIONS", options.c_str(), 1);
            setenv("GALLIUM_DRIVER", "softpipe", 1);
            setenv("DRAW_USE_LLVM", "0", 1);
        }
        const char* binary = binary_.empty() ? kLauncherBinary : binary_.c_str();
        execl(binary, binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    return true;
}

unsigned long Launcher::waitForWindow(std::chrono::milliseconds timeout) {
    if (!server_) return 0;
    const auto deadline = Clock::now() + timeout;
    while (running()) {
        if (unsigned long window = server_->findWindow(pid_, kTitle)) return window;
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

bool Launcher::running() {
    if (pid_ <= 0 || status_) return false;
    status_ = reap(pid_, 0ms);
    return !status_;
}

std::optional<Launcher::Memory> Launcher::memory() const {
    if (pid_ <= 0 || status_) return std::nullopt;
    const std::string status = readFile("/proc/" + std::to_string(pid_) + "/status");
    Memory m{statusField(status, "VmRSS"), statusField(status, "VmHWM")};
    if (m.residentKiB < 0 || m.peakKiB < 0) return std::nullopt;
    return m;
}

bool Launcher::requestClose(unsigned long window) {
    if (!server_) return false;
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    return std::system(("DISPLAY=" + server_->display() + " " + kSendCloseBinary + " " + id).c_str()) == 0;
}

std::optional<int> Launcher::waitExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    if (!status_) status_ = reap(pid_, timeout);
    return status_;
}

void Launcher::kill() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    status_ = reap(pid_, 10s);
}

std::string Launcher::output() const { return readFile(outputs_.string() + ".stdout"); }

std::string Launcher::errors() const { return readFile(outputs_.string() + ".stderr"); }

// ---- Run

Run::Run(const std::string& name)
    : root(fs::temp_directory_path() / (name + "." + std::to_string(getpid()))), work(root / "work") {
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(work, ignored);
}

Run::~Run() {
    launcher.kill();
    x.stop();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

unsigned long Run::start(std::string& error, int scale) {
    window = 0;
    if (!x.start(error)) return 0;
    if (scale != 1) {
        std::ofstream(root / "resources") << "Xft.dpi: " << 96 * scale << "\n";
        x.run("xrdb -nocpp -merge " + (root / "resources").string());
    }
    if (!launcher.start(x, work, root / "launcher", error)) return 0;
    window = launcher.waitForWindow(10s * slowdown());
    if (!window) error = "no window; standard error:\n" + launcher.errors();
    return window;
}

std::string Run::close() {
    std::string problem;
    if (window && launcher.running()) {
        if (!launcher.requestClose(window)) problem = "the close request could not be sent\n";
        const std::optional<int> status = launcher.waitExit(10s * slowdown());
        if (!status) problem += "still running after the close request\n";
        else if (*status != 0) problem += "exit status " + std::to_string(*status) + "\n";
        problem += sanitizerReport(launcher.errors());
        if (!problem.empty()) problem += "standard error:\n" + launcher.errors();
    }
    launcher.kill();
    x.stop();
    window = 0;
    return problem;
}

std::string sanitizerReport(const std::string& errors) {
    std::size_t first = std::string::npos;
    for (const char* report : {"ERROR: AddressSanitizer", "LeakSanitizer", "runtime error:"})
        first = std::min(first, errors.find(report));
    if (first == std::string::npos) return {};
    const std::size_t line = errors.rfind('\n', first);
    return errors.substr(line == std::string::npos ? 0 : line + 1);
}

bool waitUntilIdle(pid_t pid, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    long last = contextSwitches(pid);
    auto since = Clock::now();
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        if (::kill(pid, 0) != 0) return false;
        const long now = contextSwitches(pid);
        if (now != last) {
            last = now;
            since = Clock::now();
        } else if (Clock::now() - since >= quiet) {
            return true;
        }
    }
    return false;
}

long contextSwitches(pid_t pid) {
    long total = 0;
    std::error_code ignored;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

}  // namespace e2e
