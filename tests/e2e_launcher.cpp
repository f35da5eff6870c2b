// The launcher process: started, watched, asked to close and reaped.
#include "e2e_launcher.h"

#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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

using test_process::reap;

// The number on the line "<key>: <number> kB" of /proc/<pid>/status; -1 when missing.
long statusField(const std::string& status, const std::string& key) {
    std::istringstream lines(status);
    std::string line;
    // Comparing one character more than the key takes in the colon, so a longer field name that
    // starts with the key does not match. strtol skips the blanks after the colon and stops at the
    // unit: "VmHWM:    5120 kB" gives 5120.
    while (std::getline(lines, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

}  // namespace

std::string readFile(const fs::path& path) {
    // Copying the stream buffer reads to the end without asking for the size, which matters for
    // files under /proc, since they report none. A file that does not open adds nothing and gives
    // an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- Launcher

Launcher::~Launcher() { kill(); }

bool Launcher::start(const XServer& server, const fs::path& dir, const fs::path& outputs,
                     std::string& error) {
    // Only the address is kept, so the server has to outlive the later calls to waitForWindow()
    // and requestClose().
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
        // The output files are opened before chdir(), so a relative `outputs` means the test's own
        // directory, where output() and errors() look for it later. O_TRUNC drops the text of an
        // earlier run.
        int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDONLY);
        // _exit() ends the child without running the exit handlers or flushing the stdio buffers
        // it copied from the test. spawn() has no part in this failure: the parent returns true
        // after the fork, and 126 turns up as the exit status.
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
            // The caller's options are kept and these are appended after a colon:
            // "suppressions=a.txt" becomes
            // "suppressions=a.txt:detect_leaks=1:fast_unwind_on_malloc=0". Coming last, they win
            // over the same options given from outside.
            const std::string options = std::string(given && *given ? given : "") + (given && *given ? ":" : "") +
                                        "detect_leaks=1:fast_unwind_on_malloc=0";
            setenv("LSAN_OPTIONS", options.c_str(), 1);
            setenv("GALLIUM_DRIVER", "softpipe", 1);
            setenv("DRAW_USE_LLVM", "0", 1);
        }
        // The working directory has already changed, so a relative path given to setBinary() is
        // looked up from `dir`.
        const char* binary = binary_.empty() ? kLauncherBinary : binary_.c_str();
        execl(binary, binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    return true;
}

unsigned long Launcher::waitForWindow(std::chrono::milliseconds timeout) {
    if (!server_) return 0;
    const auto deadline = Clock::now() + timeout;
    // running() also reaps, so a launcher that dies early ends the wait at once. The window is
    // looked for before the deadline is checked, so even a zero timeout searches once.
    while (running()) {
        if (unsigned long window = server_->findWindow(pid_, kTitle)) return window;
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

bool Launcher::running() {
    // A process can be reaped only once, so the status is stored and later calls answer from it.
    // The zero timeout makes this a poll that does not wait.
    if (pid_ <= 0 || status_) return false;
    status_ = reap(pid_, 0ms);
    return !status_;
}

std::optional<Launcher::Memory> Launcher::memory() const {
    if (pid_ <= 0 || status_) return std::nullopt;
    const std::string status = readFile("/proc/" + std::to_string(pid_) + "/status");
    Memory m{statusField(status, "VmRSS"), statusField(status, "VmHWM")};
    // A process that has ended but is not reaped yet still has a status file, without the Vm
    // lines; statusField() then gives -1 and the answer is nullopt.
    if (m.residentKiB < 0 || m.peakKiB < 0) return std::nullopt;
    return m;
}

bool Launcher::requestClose(unsigned long window) {
    if (!server_) return false;
    char id[32];
    // The id is passed in hexadecimal: 4194307 becomes "0x400003". A 64-bit value needs at most 19
    // characters with the terminator.
    std::snprintf(id, sizeof id, "0x%lx", window);
    return std::system(("DISPLAY=" + server_->display() + " " + kSendCloseBinary + " " + id).c_str()) == 0;
}

std::optional<int> Launcher::waitExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    // On a timeout the status stays empty, so the caller may wait again.
    if (!status_) status_ = reap(pid_, timeout);
    return status_;
}

void Launcher::kill() {
    // Asking running() first reaps a process that has already ended, so the signal cannot reach
    // another process that was given the same id.
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    status_ = reap(pid_, 10s);
}

std::string Launcher::output() const { return readFile(outputs_.string() + ".stdout"); }

std::string Launcher::errors() const { return readFile(outputs_.string() + ".stderr"); }

bool waitUntilIdle(pid_t pid, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    long last = contextSwitches(pid);
    auto since = Clock::now();
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        // Signal 0 delivers nothing and only tells whether the process exists. Without this test a
        // vanished process would count a steady 0 switches and pass for idle.
        if (::kill(pid, 0) != 0) return false;
        const long now = contextSwitches(pid);
        // Any difference restarts the quiet period, not just a rise: a thread that ends takes its
        // count out of the sum, so the total can fall.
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
    // With the error code, a missing task directory gives an empty loop and a total of 0 instead
    // of an exception.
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
