// AppearanceWatcher against a private bus daemon and a stand-in desktop portal of our own, which
// serves org.freedesktop.portal.Settings from a thread of this process on its own connection.
#include "toolkit/appearance.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using toolkit::Appearance;
using toolkit::AppearanceWatcher;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";

long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A temporary directory removed with everything in it.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "appearance.XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// A dbus-daemon of our own, listening in a temporary directory, with nothing to activate: a name
// that nobody owns gets an error at once.
class PrivateBus {
public:
    PrivateBus() {
        if (dir.path.empty()) return;
        std::string config = (dir.path / "bus.conf").string();
        std::ofstream(config) << "<busconfig><type>session</type>"
                                 "<listen>unix:dir=" << dir.path.string() << "</listen>"
                                 "<auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                 "</policy></busconfig>\n";
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string configArg = "--config-file=" + config;
        std::string printArg = "--print-address=" + std::to_string(fds[1]);
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile", configArg.c_str(),
                   printArg.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string line;
        pollfd pfd{fds[0], POLLIN, 0};
        char c;
        while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, 5000) > 0 &&
               read(fds[0], &c, 1) == 1)
            line += c;
        close(fds[0]);
        if (auto end = line.find('\n'); end != std::string::npos) address = line.substr(0, end);
    }
    ~PrivateBus() { stop(); }

    // Ends the daemon, as when the desktop session goes away.
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    std::string address;  // empty when the daemon did not start

private:
    TempDir dir;
    pid_t pid = -1;
};

// The stand-in portal: owns the portal's name and answers ReadOne (unless told to behave like an
// older portal without it) and Read, optionally late; change() emits SettingChanged.
class FakePortal {
public:
    struct Options {
        std::uint32_t scheme = 0;
        bool hasReadOne = true;
        std::chrono::milliseconds replyDelay{0};
    };

    FakePortal(const std::string& address, Options options) : options(options) {
        DBusError error;
        dbus_error_init(&error);
        bus = dbus_connection_open_private(address.c_str(), &error);
        if (bus && dbus_bus_register(bus, &error) &&
            dbus_bus_request_name(bus, portalName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
            serving = std::thread([this] { serve(); });
        dbus_error_free(&error);
    }

    ~FakePortal() {
        stop = true;
        if (serving.joinable()) serving.join();
        if (bus) {
            DBusError error;
            dbus_error_init(&error);
            dbus_bus_release_name(bus, portalName, &error);  // free the name for the next portal
            dbus_error_free(&error);
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
    }

    bool running() const { return serving.joinable(); }

    // Emits SettingChanged(space, key, <value>); a change of the color scheme is also what
    // later reads return.
    void change(std::string space, std::string key, std::uint32_t value) {
        std::lock_guard lock(mutex);
        changes.push_back({std::move(space), std::move(key), value});
    }

    // How many calls of `member` ("ReadOne" or "Read") the portal has had.
    int calls(const std::string& member) {
        std::lock_guard lock(mutex);
        return callCount[member];
    }

private:
    struct Change {
        std::string space, key;
        std::uint32_t value;
    };

    static void appendScheme(DBusMessage* msg, std::uint32_t value, int variants) {
        DBusMessageIter iters[3];
        dbus_message_iter_init_append(msg, &iters[0]);
        for (int i = 0; i < variants; ++i)
            dbus_message_iter_open_container(&iters[i], DBUS_TYPE_VARIANT,
                                             i + 1 < variants ? "v" : "u", &iters[i + 1]);
        dbus_message_iter_append_basic(&iters[variants], DBUS_TYPE_UINT32, &value);
        for (int i = variants; i > 0; --i) dbus_message_iter_close_container(&iters[i - 1], &iters[i]);
    }

    DBusMessage* answer(DBusMessage* call) {
        const char* member = dbus_message_get_member(call);
        std::string name = member ? member : "";
        {
            std::lock_guard lock(mutex);
            ++callCount[name];
        }
        if (name == "ReadOne" && !options.hasReadOne)
            return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "No such method");
        if (name != "ReadOne" && name != "Read")
            return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "No such method");
        const char* space = nullptr;
        const char* key = nullptr;
        if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &space, DBUS_TYPE_STRING, &key,
                                   DBUS_TYPE_INVALID) ||
            std::string(space) != appearanceNamespace || std::string(key) != colorSchemeKey)
            return dbus_message_new_error(call, "org.freedesktop.portal.Error.NotFound", "No such key");
        DBusMessage* reply = dbus_message_new_method_return(call);
        appendScheme(reply, options.scheme, name == "Read" ? 2 : 1);
        return reply;
    }

    void serve() {
        std::vector<std::pair<Clock::time_point, DBusMessage*>> late;
        while (!stop) {
            dbus_connection_read_write(bus, 10);
            while (DBusMessage* msg = dbus_connection_pop_message(bus)) {
                if (dbus_message_get_type(msg) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
                    dbus_message_has_interface(msg, settingsInterface))
                    late.emplace_back(Clock::now() + options.replyDelay, answer(msg));
                dbus_message_unref(msg);
            }
            for (auto it = late.begin(); it != late.end();) {
                if (it->first > Clock::now()) { ++it; continue; }
                dbus_connection_send(bus, it->second, nullptr);
                dbus_message_unref(it->second);
                it = late.erase(it);
            }
            std::vector<Change> pending;
            {
                std::lock_guard lock(mutex);
                pending.swap(changes);
            }
            for (const Change& change : pending) {
                if (change.space == appearanceNamespace && change.key == colorSchemeKey)
                    options.scheme = change.value;
                DBusMessage* signal = dbus_message_new_signal(portalPath, settingsInterface, "SettingChanged");
                const char* space = change.space.c_str();
                const char* key = change.key.c_str();
                dbus_message_append_args(signal, DBUS_TYPE_STRING, &space, DBUS_TYPE_STRING, &key,
                                         DBUS_TYPE_INVALID);
                DBusMessageIter args, variant;
                dbus_message_iter_init_append(signal, &args);
                dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "u", &variant);
                dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &change.value);
                dbus_message_iter_close_container(&args, &variant);
                dbus_connection_send(bus, signal, nullptr);
                dbus_message_unref(signal);
            }
            dbus_connection_flush(bus);
        }
        for (auto& [when, reply] : late) dbus_message_unref(reply);
    }

    Options options;
    DBusConnection* bus = nullptr;
    std::thread serving;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<Change> changes;
    std::map<std::string, int> callCount;
};

// Points the watcher at `address` (none: no session bus at all).
void useBus(std::optional<std::string> address) {
    unsetenv("XDG_RUNTIME_DIR");
    if (address)
        setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Calls poll() every 50 ms until it reports a change; the time that took, or -1 after 1.5 s.
long msUntilChange(AppearanceWatcher& watcher) {
    auto start = Clock::now();
    while (msSince(start) < 1500) {
        if (watcher.poll()) return msSince(start);
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

TEST(AppearanceWatcher, StartsWithThePortalsValueThroughReadOneOrRead) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    useBus(bus.address);
    struct Case {
        const char* what;
        std::optional<std::uint32_t> scheme;  // none: no portal on the bus
        bool hasReadOne;
        Appearance expected;
        int readCalls;
    } cases[] = {
        {"no preference", 0, true, Appearance::light, 0},
        {"prefers dark", 1, true, Appearance::dark, 0},
        {"prefers light", 2, true, Appearance::light, 0},
        {"unknown value", 7, true, Appearance::light, 0},
        {"older portal, dark", 1, false, Appearance::dark, 1},
        {"older portal, light", 2, false, Appearance::light, 1},
        {"no portal", std::nullopt, true, Appearance::light, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<FakePortal> portal;
        if (c.scheme) {
            portal.emplace(bus.address, FakePortal::Options{*c.scheme, c.hasReadOne});
            ASSERT_TRUE(portal->running());
        }
        auto start = Clock::now();
        AppearanceWatcher watcher;
        EXPECT_LT(msSince(start), 500);  // no waiting beyond the answer
        EXPECT_EQ(watcher.current(), c.expected);
        EXPECT_TRUE(watcher.watching());
        EXPECT_FALSE(watcher.poll());
        if (portal) {
            EXPECT_EQ(portal->calls("ReadOne"), 1);
            EXPECT_EQ(portal->calls("Read"), c.readCalls);
        }
    }
}

TEST(AppearanceWatcher, FollowsSettingChangedWithinASecond) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    useBus(bus.address);
    FakePortal portal(bus.address, {2, true});
    ASSERT_TRUE(portal.running());
    AppearanceWatcher watcher;
    ASSERT_EQ(watcher.current(), Appearance::light);
    EXPECT_LE(watcher.pollIntervalMs(), 500);

    // Other settings, even with the value that means dark, change nothing.
    portal.change(appearanceNamespace, "contrast", 1);
    portal.change("org.gnome.desktop.interface", colorSchemeKey, 1);
    EXPECT_EQ(msUntilChange(watcher), -1);
    EXPECT_EQ(watcher.current(), Appearance::light);

    portal.change(appearanceNamespace, colorSchemeKey, 1);
    long ms = msUntilChange(watcher);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(watcher.current(), Appearance::dark);

    portal.change(appearanceNamespace, colorSchemeKey, 0);
    EXPECT_GE(msUntilChange(watcher), 0);
    EXPECT_EQ(watcher.current(), Appearance::light);
    EXPECT_TRUE(watcher.watching());

    // Once the bus has gone there is nothing left to wake for.
    bus.stop();
    EXPECT_EQ(msUntilChange(watcher), -1);
    EXPECT_FALSE(watcher.watching());
}

// A portal that is slow to answer (started on demand, say) neither holds up start-up nor loses
// its answer.
TEST(AppearanceWatcher, TakesUpALateFirstAnswer) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    useBus(bus.address);
    FakePortal portal(bus.address, {1, true, 800ms});
    ASSERT_TRUE(portal.running());
    auto start = Clock::now();
    AppearanceWatcher watcher;
    EXPECT_LT(msSince(start), 550);
    EXPECT_EQ(watcher.current(), Appearance::light);
    EXPECT_GE(msUntilChange(watcher), 0);
    EXPECT_EQ(watcher.current(), Appearance::dark);
}

TEST(AppearanceWatcher, IsLightWithoutAWorkingBus) {
    // A socket that accepts connections and never answers, like a hung bus.
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string hungPath = (dir.path / "hung").string();
    int hung = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    hungPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(hung, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(hung, 4), 0);

    struct Case {
        const char* what;
        std::optional<std::string> address;
        bool watching;
    } cases[] = {
        {"no session bus", std::nullopt, false},
        {"bus address pointing nowhere", "unix:path=" + (dir.path / "none").string(), false},
        {"malformed address", "no-such-transport:", false},
        {"autolaunch only", "autolaunch:", false},
        {"hung bus", "unix:path=" + hungPath, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useBus(c.address);
        auto start = Clock::now();
        {
            AppearanceWatcher watcher;
            EXPECT_LT(msSince(start), 700);  // a 200 ms wait, not a bus timeout
            EXPECT_EQ(watcher.current(), Appearance::light);
            EXPECT_EQ(watcher.watching(), c.watching);
            auto polled = Clock::now();
            EXPECT_FALSE(watcher.poll());
            EXPECT_LT(msSince(polled), 200);
        }
    }
    close(hung);
}

}  // namespace
