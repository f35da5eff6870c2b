// The private accessibility stack: its session bus, accessibility bus and registry.
#include "access_stack.h"

#include "access_process.h"
#include "sanitizer_build.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace access_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_build::slowdown;

namespace {

constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kRegistry = "/usr/libexec/at-spi2-registryd";

// A private connection to the bus at `address`, registered; nullptr when it cannot be had.
DBusConnection* connectTo(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other users of libdbus in this process, so its owner
    // must close it before dropping the last reference, here on failure and in disconnect()
    // otherwise.
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    if (bus && !dbus_bus_register(bus, &error)) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
    }
    dbus_error_free(&error);
    // With the flag off, losing the bus, as when the stack is stopped, does not make libdbus exit
    // the test process.
    if (bus) dbus_connection_set_exit_on_disconnect(bus, FALSE);
    return bus;
}

void disconnect(DBusConnection* bus) {
    if (!bus) return;
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

// The accessibility bus's address as org.a11y.Bus gives it on `session`; empty while it cannot.
std::string askAccessibilityAddress(DBusConnection* session) {
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    DBusError error;
    dbus_error_init(&error);
    // Blocks for at most a second; an error reply or a timeout gives a null `reply` and an empty
    // result, which the constructor takes as a reason to ask again.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(session, call, 1000, &error);
    dbus_message_unref(call);
    std::string address;
    const char* text = nullptr;
    // `text` points into the reply's own memory, so it is copied into `address` before the reply
    // is released.
    if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) && text)
        address = text;
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&error);
    return address;
}

bool hasOwner(DBusConnection* bus, const char* name) {
    DBusError error;
    dbus_error_init(&error);
    // A failed query also returns false, so callers cannot tell it from a name without an owner.
    bool owned = dbus_bus_name_has_owner(bus, name, &error);
    dbus_error_free(&error);
    return owned;
}

}  // namespace


// ---- Stack

Stack::Stack(bool accessibility) {
    // Each failure below sets error_ and returns instead of throwing, so the object is still fully
    // constructed and its destructor cleans up whatever had been started.
    std::string pattern = (fs::temp_directory_path() / "access.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        error_ = "no temporary directory";
        return;
    }
    dir_ = pattern;
    runtime_ = dir_ / "run";
    fs::create_directory(runtime_);
    // XDG_RUNTIME_DIR has to be accessible to its owner alone.
    chmod(runtime_.c_str(), 0700);

    // The session bus: nothing to activate, so only what we start answers.
    const fs::path config = dir_ / "session.conf";
    // The temporary stream closes at the end of this statement, so the whole configuration is on
    // disk before the daemon reads it.
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << dir_.string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return;
    }
    // The pipe's write end becomes descriptor 3 in the child, the one that --print-address=3
    // names.
    session_pid_ = spawnGroup({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config.string(),
                               "--print-address=3"},
                              {}, dir_ / "session.log", fds[1]);
    // Our copy of the write end must go, or a daemon that dies early would never show as end of
    // file and the loop below would wait out its timeout.
    close(fds[1]);
    std::string line;
    pollfd pfd{fds[0], POLLIN, 0};
    char c;
    // The timeout applies to each byte, not to the whole line; a timeout, end of file or read
    // error leaves `line` without a line feed, which the check below reports.
    while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, 5000 * slowdown()) > 0 && read(fds[0], &c, 1) == 1)
        line += c;
    close(fds[0]);
    if (line.find('\n') == std::string::npos) {
        error_ = "dbus-daemon did not start";
        return;
    }
    session_ = line.substr(0, line.find('\n'));

    if (!accessibility) return;
    DBusConnection* session = connectTo(session_);
    if (!session) {
        error_ = "cannot connect to the session bus";
        return;
    }
    // The bus launcher starts the accessibility bus at once and names it on the session bus.
    launcher_ = spawnGroup({kBusLauncher, "--launch-immediately"}, environment(), dir_ / "launcher.log");
    std::string a11y;
    // One deadline covers both waits: time spent getting the address is no longer available to the
    // registry.
    const auto deadline = Clock::now() + 10s * slowdown();
    while (a11y.empty() && Clock::now() < deadline) {
        a11y = askAccessibilityAddress(session);
        if (a11y.empty()) std::this_thread::sleep_for(20ms);
    }
    disconnect(session);
    a11y_ = a11y;
    DBusConnection* bus = a11y.empty() ? nullptr : connectTo(a11y);
    if (!bus) {
        error_ = "the accessibility bus did not come up";
        return;
    }
    // Our own registry, before anything could make the bus start one.
    registry_ = spawnGroup({kRegistry}, environment(), dir_ / "registry.log");
    while (!hasOwner(bus, "org.a11y.atspi.Registry") && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    // The loop ends on success or at the deadline, so the name is checked once more to tell which.
    const bool registered = hasOwner(bus, "org.a11y.atspi.Registry");
    disconnect(bus);
    if (!registered) error_ = "the registry did not start";
}

Stack::~Stack() {
    stopAccessibility();
    endGroup(session_pid_);
    std::error_code ignored;
    // Removed only after the processes that use it have been ended; the error_code overload keeps
    // a failed removal from throwing out of the destructor.
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

int Stack::applications() const {
    DBusConnection* bus = a11y_.empty() ? nullptr : connectTo(a11y_);
    if (!bus) return -1;
    DBusMessage* call = dbus_message_new_method_call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                                     "org.a11y.atspi.Accessible", "GetChildren");
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 2000, &error);
    dbus_message_unref(call);
    // Stays -1 unless an array arrives, so an empty desktop (0) differs from a failed query.
    int count = -1;
    DBusMessageIter iter, array;
    if (reply && dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_ARRAY) {
        count = 0;
        dbus_message_iter_recurse(&iter, &array);
        // The iterator's type turns invalid past the last element: three children are counted as 3
        // without decoding any of them.
        while (dbus_message_iter_get_arg_type(&array) != DBUS_TYPE_INVALID) {
            ++count;
            dbus_message_iter_next(&array);
        }
    }
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&error);
    disconnect(bus);
    return count;
}

void Stack::stopAccessibility() {
    // The registry is a client of the accessibility bus, so it ends before the launcher's group.
    endGroup(registry_);
    endGroup(launcher_);
}

std::map<std::string, std::string> Stack::environment() const {
    // An empty value means "remove this variable", both to spawnGroup() and to useHere(); that
    // keeps an inherited display or accessibility bus address from leading a child to the user's
    // desktop. The bus address is read from session_, so call this only once the session bus has
    // started.
    return {
        {"DBUS_SESSION_BUS_ADDRESS", session_},
        {"XDG_RUNTIME_DIR", runtime_.string()},
        {"GSETTINGS_BACKEND", "memory"},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
        {"AT_SPI_BUS_ADDRESS", ""},
        {"NO_AT_BRIDGE", ""},
        // What the sanitizer build's suppressions matched is no error of the child's.
        {"LSAN_OPTIONS", "print_suppressions=0"},
    };
}

void Stack::useHere() const {
    // Changes the environment of the whole process and does not restore it when the stack is
    // destroyed.
    for (const auto& [key, value] : environment()) {
        if (value.empty())
            unsetenv(key.c_str());
        else
            setenv(key.c_str(), value.c_str(), 1);
    }
}

}  // namespace access_test
