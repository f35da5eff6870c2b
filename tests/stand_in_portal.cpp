#include "stand_in_portal.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace portal {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = kAppearanceNamespace;
constexpr const char* colorSchemeKey = kColorSchemeKey;

void appendScheme(DBusMessage* msg, std::uint32_t value, int variants) {
    DBusMessageIter iters[3];
    dbus_message_iter_init_append(msg, &iters[0]);
    for (int i = 0; i < variants; ++i)
        dbus_message_iter_open_container(&iters[i], DBUS_TYPE_VARIANT,
                                         i + 1 < variants ? "v" : "u", &iters[i + 1]);
    dbus_message_iter_append_basic(&iters[variants], DBUS_TYPE_UINT32, &value);
    for (int i = variants; i > 0; --i) dbus_message_iter_close_container(&iters[i - 1], &iters[i]);
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "appearance.XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

PrivateBus::PrivateBus() {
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

PrivateBus::~PrivateBus() { stop(); }

void PrivateBus::stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

void useBus(std::optional<std::string> address) {
    unsetenv("XDG_RUNTIME_DIR");
    if (address)
        setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

StandInPortal::StandInPortal(const std::string& address, Options options) : options(options) {
    DBusError error;
    dbus_error_init(&error);
    bus = dbus_connection_open_private(address.c_str(), &error);
    if (bus && dbus_bus_register(bus, &error) &&
        dbus_bus_request_name(bus, portalName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
        serving = std::thread([this] { serve(); });
    dbus_error_free(&error);
}

StandInPortal::~StandInPortal() {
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

void StandInPortal::change(std::string space, std::string key, std::uint32_t value) {
    std::lock_guard lock(mutex);
    changes.push_back({std::move(space), std::move(key), value});
}

int StandInPortal::calls(const std::string& member) {
    std::lock_guard lock(mutex);
    return callCount[member];
}

DBusMessage* StandInPortal::answer(DBusMessage* call) {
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

void StandInPortal::serve() {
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

}  // namespace portal
