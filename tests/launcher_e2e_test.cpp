// The real launcher binary under its own Xvfb server: the window as the X server sees it, the one
// line on standard output, a real click, and a real close request.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kLauncher = TEST_BINARY_DIR "/launcher";
const std::string kSendClose = TEST_BINARY_DIR "/tests/send_close";
const std::string kTitle = "Zarvik Project Launcher";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command and returns its standard output.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Starts `argv` in `dir` with `env` added, standard output and error to files there.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& dir,
            const std::vector<std::pair<std::string, std::string>>& env, bool dropDisplay = false) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        if (dropDisplay) unsetenv("DISPLAY");
        for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// The exit status of `pid` if it ends within `timeout`; nullopt otherwise.
std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// A private Xvfb server, and a working directory for one run of the launcher.
class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("launcher_e2e." + std::to_string(getpid()) + "." +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb = fork();
        if (xvfb == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display = ":" + number;
    }

    void TearDown() override {
        if (launcher > 0) {  // still running (or not yet reaped): never signal a reaped pid
            kill(launcher, SIGKILL);
            waitpid(launcher, nullptr, 0);
        }
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
        fs::remove_all(dir);
    }

    std::string x(const std::string& command) { return run("DISPLAY=" + display + " " + command + " 2>/dev/null"); }

    void start() { launcher = spawn({kLauncher}, dir, launcherEnv()); }

    // DISPLAY, and under the sanitizers Mesa's softpipe driver: LLVM's JIT in llvmpipe deadlocks
    // with the full stack traces the leak suppressions need.
    std::vector<std::pair<std::string, std::string>> launcherEnv() const {
        std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", display}};
#if defined(__SANITIZE_ADDRESS__)
        env.push_back({"GALLIUM_DRIVER", "softpipe"});
        env.push_back({"LSAN_OPTIONS", "suppressions=" TEST_SOURCE_DIR "/lsan_launcher.supp"});
#endif
        return env;
    }

    // The launcher's window id once it is mapped; empty after `timeout`.
    std::string waitForWindow(std::chrono::milliseconds timeout = 20s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        std::regex id("Window id: (0x[0-9a-f]+)");
        while (std::chrono::steady_clock::now() < deadline) {
            std::string info = x("xwininfo -name '" + kTitle + "'");
            std::smatch m;
            if (std::regex_search(info, m, id) && info.find("IsViewable") != std::string::npos)
                return m[1];
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }

    // The screen's pixels inside the given rectangle, as RGB bytes.
    std::string grab(int x0, int y0, int width, int height) {
        return x("import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) +
                 "+" + std::to_string(x0) + "+" + std::to_string(y0) + " -depth 8 rgb:-");
    }

    // The launcher's exit status if it ends within `timeout`.
    std::optional<int> launcherExit(std::chrono::milliseconds timeout) {
        std::optional<int> status = waitExit(launcher, timeout);
        if (status) launcher = -1;
        return status;
    }

    // Sends the close request and returns the exit status (nullopt if still running after 5 s).
    std::optional<int> closeWindow(const std::string& window) {
        EXPECT_EQ(std::system(("DISPLAY=" + display + " " + kSendClose + " " + window).c_str()), 0);
        return launcherExit(5s);
    }

    fs::path dir;
    pid_t xvfb = -1;
    pid_t launcher = -1;
    std::string display;
};

TEST_F(Launcher, WithoutCatalogueReportsOnceAndStillShowsTheWindow) {
    start();
    std::string window = waitForWindow();
    ASSERT_FALSE(window.empty());
    // Written and flushed before the window was shown.
    EXPECT_EQ(readFile(dir / "stdout.txt"), "Error while loading projects\n");

    std::string info = x("xwininfo -id " + window);
    EXPECT_NE(info.find("Width: 800\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 600\n"), std::string::npos) << info;
    EXPECT_NE(x("xprop -id " + window + " WM_NAME").find("\"" + kTitle + "\""), std::string::npos);
    EXPECT_NE(x("xprop -id " + window + " _NET_WM_NAME").find("\"" + kTitle + "\""), std::string::npos);

    EXPECT_EQ(closeWindow(window), 0);
    EXPECT_EQ(readFile(dir / "stdout.txt"), "Error while loading projects\n");
}

TEST_F(Launcher, ClickOnAButtonChangesTheLog) {
    // One-letter names keep the first row's "Generate" button between x = 60 and 140.
    std::ofstream(dir / "projects.json") << R"([{"path": "/home/dev/A"}, {"path": "B", "version": 2}])";
    start();
    std::string window = waitForWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(readFile(dir / "stdout.txt"), "");

    // The log area: the bottom 100 pixels of the window, above the horizontal scroll bar.
    // and the list area above it.
    auto logArea = [&] { return grab(0, 480, 800, 100); };
    auto listArea = [&] { return grab(0, 0, 800, 470); };
    x("xdotool mousemove --sync 700 300");  // over the list's empty part, hovering nothing
    std::this_thread::sleep_for(200ms);
    const std::string logBefore = logArea();
    const std::string listBefore = listArea();
    ASSERT_EQ(logBefore.size(), 800u * 100u * 3u);
    x("xdotool mousemove --sync 100 24 click 1 mousemove --sync 700 300");
    std::string logAfter = logBefore;
    for (int i = 0; i < 100 && logAfter == logBefore; ++i) {
        std::this_thread::sleep_for(50ms);
        logAfter = logArea();
    }
    EXPECT_TRUE(logAfter != logBefore) << "the log area did not change after the click";
    // The rows look as before: the press changed nothing but the log.
    std::string listAfter = listArea();
    for (int i = 0; i < 40 && listAfter != listBefore; ++i) {
        std::this_thread::sleep_for(50ms);
        listAfter = listArea();
    }
    EXPECT_TRUE(listAfter == listBefore) << "the list area changed";

    EXPECT_EQ(closeWindow(window), 0);
    EXPECT_EQ(readFile(dir / "stdout.txt"), "");
}

TEST_F(Launcher, WithoutADisplaySaysSoOnStandardErrorAndFails) {
    std::ofstream(dir / "projects.json") << "[]";
    launcher = spawn({kLauncher}, dir, {}, true);
    std::optional<int> status = launcherExit(10s);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(readFile(dir / "stdout.txt"), "");
    std::string err = readFile(dir / "stderr.txt");
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // exactly one line
}

}  // namespace
