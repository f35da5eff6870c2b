// Child processes of the accessibility tests: the piped child, process groups, resident memory.
#include "access_process.h"

#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <fstream>

// Launches programs with fork and execve, talks to one over pipes, stops whole process groups and
// reads a process's resident memory. Both launch paths build their argument and environment arrays
// before the fork, so the child only has to pass the finished pointers on. A piped child's output
// gathers in a buffer that is handed out line by line, and its exit status is kept once known,
// which also tells the destructor whether there is still something to kill.
extern char** environ;

namespace access_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// This process's environment with `changes` applied (an empty value removes the variable), as
// execve takes it; built before fork, since the child may not allocate.
struct Environment {
    std::vector<std::string> entries;
    // These point into the strings of `entries`, so they are collected only once that vector has
    // stopped growing; a reallocation would leave them dangling.
    std::vector<char*> pointers;
    explicit Environment(const std::map<std::string, std::string>& changes) {
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            std::string key = entry.substr(0, entry.find('='));
            // Dropping every changed key here keeps it from appearing twice: with A=1 inherited, a
            // change of A to "2" leaves only A=2, and a change to "" leaves no A.
            if (!changes.count(key)) entries.push_back(entry);
        }
        for (const auto& [key, value] : changes)
            if (!value.empty()) entries.push_back(key + "=" + value);
        for (std::string& entry : entries) pointers.push_back(entry.data());
        pointers.push_back(nullptr);
    }
};

struct Arguments {
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    explicit Arguments(std::vector<std::string> argv) : strings(std::move(argv)) {
        for (std::string& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

using test_process::reap;

}  // namespace

// Ends the process group that `leader` leads, and reaps the leader.
void endGroup(pid_t& leader) {
    // Negating 0 would signal the test's own group. The -1 stored at the end makes a second call
    // do nothing.
    if (leader <= 0) return;
    kill(-leader, SIGTERM);
    if (!reap(leader, 3s)) {
        kill(-leader, SIGKILL);
        reap(leader, 3s);
    }
    // Members that outlived their leader (the bus the launcher started) go too.
    kill(-leader, SIGKILL);
    leader = -1;
}

// Returns the child's pid, or -1 if fork failed. The child leads a group numbered like its pid,
// which endGroup relies on. A failed execve shows only as exit status 127.
pid_t spawnGroup(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const fs::path& log, int printFd) {
    Environment environment(env);
    Arguments arguments(argv);
    const std::string logPath = log.string();
    pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // should the test itself be killed
    int null = open("/dev/null", O_RDWR);
    int out = logPath.empty() ? null : open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out < 0 ? null : out, 1);
    dup2(out < 0 ? null : out, 2);
    if (printFd >= 0) dup2(printFd, 3);
    execve(arguments.pointers[0], arguments.pointers.data(), environment.pointers.data());
    _exit(127);
}


// ---- Child

Child::~Child() {
    // With a status the child is already reaped, and its pid may belong to another process.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        reap(pid_, 10s);
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
}

bool Child::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                  const fs::path& errors, const fs::path& dir) {
    int input[2], output[2];
    if (pipe(input) != 0) return false;
    if (pipe(output) != 0) {
        close(input[0]);
        close(input[1]);
        return false;
    }
    Environment environment(env);
    Arguments arguments(argv);
    const std::string errorPath = errors.string(), dirPath = dir.string();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(input[0], 0);
        dup2(output[1], 1);
        int err = errorPath.empty() ? open("/dev/null", O_WRONLY) : open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        // Holding the write end of its own input, the child would never see that input end.
        close(input[1]);
        close(output[0]);
        if (!dirPath.empty() && chdir(dirPath.c_str()) != 0) _exit(126);
        execve(arguments.pointers[0], arguments.pointers.data(), environment.pointers.data());
        _exit(127);
    }
    // While the parent held this write end of the output, readLine could not see end of file after
    // the child exits.
    close(input[0]);
    close(output[1]);
    in_ = input[1];
    out_ = output[0];
    // Otherwise a program started later would inherit these ends and keep this child's input open.
    fcntl(in_, F_SETFD, FD_CLOEXEC);
    fcntl(out_, F_SETFD, FD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);  // a child that died must not take the test with it
    return true;
}

bool Child::send(const std::string& line) {
    const std::string data = line + "\n";
    return in_ >= 0 && write(in_, data.data(), data.size()) == ssize_t(data.size());
}

std::optional<std::string> Child::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // The buffer is looked at before the clock, so a line already received is returned even
        // with no time left. After "a\nb\nc" arrives, two calls give "a" and "b", and "c" waits
        // for its newline.
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (out_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char chunk[4096];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, std::size_t(n));
    }
}

// Lines without the prefix are read and discarded, and all of them share the one timeout.
std::optional<std::string> Child::waitFor(const std::string& prefix, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        std::optional<std::string> line = readLine(left);
        if (!line) return std::nullopt;
        if (line->rfind(prefix, 0) == 0) return line;
    }
    return std::nullopt;
}

// A child can be reaped only once, so the status is stored and later calls return it.
std::optional<int> Child::waitExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    if (!status_) status_ = reap(pid_, timeout);
    return status_;
}

// "VmRSS:    5120 kB" gives 5120, as stol skips the blanks and stops at the unit. The result is -1
// if the process is gone or the line is absent.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace access_test
