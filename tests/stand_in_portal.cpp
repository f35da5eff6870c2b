// The private session bus (a dbus-daemon of our own) and the stand-in portal serving its settings
// from a thread.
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

// The D-Bus signature a variant holding this value must declare. The case numbers follow the order
// of the alternatives in Value and must agree with the types appendValue writes; text falls to the
// default.
const char* signatureOf(const Value& value) {
    switch (value.index()) {
    case 0: return "u";
    case 1: return "d";
    case 2: return "(ddd)";
    default: return "s";
    }
}

// Appends `value` at `into`, inside `variants` variants (v(x) or v(v(x))).
void appendValue(DBusMessageIter* into, const Value& value, int variants) {
    // Each call wraps one layer and recurses with one fewer. For the number 1 and two variants,
    // the outer container declares "v", the inner one "u", and the last call writes the bare
    // integer. A container has to be closed after its contents are written and before its parent
    // is used again.
    if (variants > 0) {
        DBusMessageIter inner;
        dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, variants > 1 ? "v" : signatureOf(value), &inner);
        appendValue(&inner, value, variants - 1);
        dbus_message_iter_close_container(into, &inner);
        return;
    }
    if (const auto* u = std::get_if<std::uint32_t>(&value)) {
        dbus_message_iter_append_basic(into, DBUS_TYPE_UINT32, u);
    } else if (const auto* d = std::get_if<double>(&value)) {
        dbus_message_iter_append_basic(into, DBUS_TYPE_DOUBLE, d);
    } else if (const auto* c = std::get_if<std::array<double, 3>>(&value)) {
        DBusMessageIter fields;
        dbus_message_iter_open_container(into, DBUS_TYPE_STRUCT, nullptr, &fields);
        for (const double& channel : *c) dbus_message_iter_append_basic(&fields, DBUS_TYPE_DOUBLE, &channel);
        dbus_message_iter_close_container(into, &fields);
    } else {
        // libdbus takes strings by the address of a char pointer, hence the local variable; the
        // bytes are copied into the message.
        const char* text = std::get<std::string>(value).c_str();
        dbus_message_iter_append_basic(into, DBUS_TYPE_STRING, &text);
    }
}

// Builds the signal (namespace, key, variant of the value) without sending it. The caller owns the
// returned message and must unref it.
DBusMessage* settingChanged(const std::string& space, const std::string& key, const Value& value) {
    DBusMessage* signal = dbus_message_new_signal(portalPath, settingsInterface, "SettingChanged");
    const char* s = space.c_str();
    const char* k = key.c_str();
    dbus_message_append_args(signal, DBUS_TYPE_STRING, &s, DBUS_TYPE_STRING, &k, DBUS_TYPE_INVALID);
    DBusMessageIter args;
    // Appending starts after the two strings already there, so the value becomes the third
    // argument.
    dbus_message_iter_init_append(signal, &args);
    appendValue(&args, value, 1);
    return signal;
}

}  // namespace

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards. On failure
    // path stays empty, which the destructor and PrivateBus both check for.
    std::string pattern = (std::filesystem::temp_directory_path() / "appearance.XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
}

TempDir::~TempDir() {
    // The overload taking an error code is used so that a failed removal does not throw out of a
    // destructor.
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

PrivateBus::PrivateBus(bool services) : services(services) {
    if (dir.path.empty()) return;
    std::string config = (dir.path / "bus.conf").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the daemon is started to read it. The open policy lets a test connection own the
    // portal's name and signal any other connection. With services, the bus may also start
    // installed session services, which stop() then has to end.
    std::ofstream(config) << "<busconfig><type>session</type>"
                             "<listen>unix:dir=" << dir.path.string() << "</listen>"
                             "<auth>EXTERNAL</auth>"
                          << (services ? "<standard_session_servicedirs/>" : "")
                          << "<policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                             "</policy></busconfig>\n";
    int fds[2];
    if (pipe(fds) != 0) return;
    // The daemon writes its address to the pipe's write end, whose number it is told here; the
    // descriptor stays open across exec. Both strings are built before the fork, so the child has
    // little to do but exec.
    std::string configArg = "--config-file=" + config;
    std::string printArg = "--print-address=" + std::to_string(fds[1]);
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile", configArg.c_str(),
               printArg.c_str(), static_cast<char*>(nullptr));
        // Reached when exec fails. _exit leaves without running the parent's exit handlers or
        // flushing its copied stdio buffers.
        _exit(127);
    }
    // With the parent's copy of the write end closed, a daemon that dies early gives end of file
    // at once instead of a wait for the timeout.
    close(fds[1]);
    std::string line;
    pollfd pfd{fds[0], POLLIN, 0};
    char c;
    // Reads byte by byte up to the line feed. The five seconds start afresh for each byte, so they
    // limit the silence between bytes, not the whole wait.
    while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, 5000) > 0 &&
           read(fds[0], &c, 1) == 1)
        line += c;
    close(fds[0]);
    // An address is taken from a complete line, without its line feed; a partial line leaves it as
    // it was.
    if (auto end = line.find('\n'); end != std::string::npos) address = line.substr(0, end);
}

PrivateBus::~PrivateBus() { stop(); }

// Whether process `pid` still runs (a zombie no longer does); it need not be our child.
bool running(pid_t pid) {
    // The line reads "pid (name) state ...", and the name may itself contain spaces and
    // parentheses, so the last ')' is the one to look for. In "812 (a) b) Z 1" it is at index 9,
    // and index 11 holds Z: not running. If the file cannot be read, the process counts as gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

// The processes of the connections that own a name on the bus at `address`, other than this one.
std::vector<pid_t> nameOwners(const std::string& address) {
    // Lists the names first, then asks the bus for the process behind each. A process owning two
    // names appears twice, and a bus that cannot be reached gives an empty list.
    std::vector<pid_t> pids;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    if (!bus || !dbus_bus_register(bus, &error)) {
        dbus_error_free(&error);
        if (bus) dbus_connection_unref(bus);
        return pids;
    }
    std::vector<std::string> names;
    DBusMessage* list = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ListNames");
    if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, list, 5000, &error)) {
        char** all = nullptr;
        int count = 0;
        if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &all, &count, DBUS_TYPE_INVALID)) {
            // Names starting with ':' are the unique ones given to every connection; what is left
            // are names that were asked for, without the bus's own.
            for (int i = 0; i < count; ++i)
                if (all[i][0] != ':' && std::string(all[i]) != DBUS_SERVICE_DBUS) names.emplace_back(all[i]);
            dbus_free_string_array(all);
        }
        dbus_message_unref(reply);
    }
    dbus_message_unref(list);
    dbus_error_free(&error);
    for (const std::string& name : names) {
        DBusMessage* ask = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                        "GetConnectionUnixProcessID");
        const char* n = name.c_str();
        dbus_message_append_args(ask, DBUS_TYPE_STRING, &n, DBUS_TYPE_INVALID);
        if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, ask, 5000, &error)) {
            // This process is left out because stop() signals whatever is returned, and a portal
            // served from a thread here owns a name too. A name that vanished since the listing
            // gives an error and is skipped.
            dbus_uint32_t owner = 0;
            if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &owner, DBUS_TYPE_INVALID) &&
                pid_t(owner) != getpid())
                pids.push_back(pid_t(owner));
            dbus_message_unref(reply);
        }
        // libdbus wants an unset error at the start of each call, so it is cleared before the next
        // round.
        dbus_error_free(&error);
        dbus_message_unref(ask);
    }
    // A private connection has to be closed by its owner before the last reference is dropped.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return pids;
}

void PrivateBus::stop() {
    // Makes a second call, such as the destructor's after an explicit stop, do nothing. It also
    // keeps kill() from getting 0 or -1, which would address whole groups of processes.
    if (pid <= 0) return;
    // The services the bus started, which would otherwise outlive it for a while.
    const std::vector<pid_t> started = services ? nameOwners(address) : std::vector<pid_t>();
    // The name owners are collected before this, while the bus can still answer. Waiting reaps the
    // daemon, so it has ended and left no zombie when stop() goes on.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
    // All are signalled before the first is waited for, so they shut down side by side. The wait
    // is up to 500 looks 10 ms apart, about five seconds a service, after which stop() goes on
    // regardless.
    for (pid_t service : started) kill(service, SIGTERM);
    // Each is gone before the directories they may use are removed (not our children: look).
    for (pid_t service : started)
        for (int i = 0; i < 500 && running(service); ++i) usleep(10000);
}

// Points this process, and children started later, at the given bus, or at none. The runtime
// directory goes too, since libdbus looks there for a session bus when no address is set. The
// environment is shared by all threads, so call this before others may read it.
void useBus(std::optional<std::string> address) {
    unsetenv("XDG_RUNTIME_DIR");
    if (address)
        setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

StandInPortal::StandInPortal(const std::string& address, Options options)
    : options(options), address(address) {
    // emplace keeps an existing entry, so a colour scheme given in the settings wins over
    // options.scheme. this-> is needed because the parameter hides the member.
    this->options.settings.emplace(std::pair<std::string, std::string>(appearanceNamespace, colorSchemeKey),
                                   options.scheme);
    DBusError error;
    dbus_error_init(&error);
    // The thread starts last, and only once this connection owns the name. DO_NOT_QUEUE makes the
    // request fail when another owner holds it, rather than wait in line; then nothing is served
    // and the thread is not joinable.
    bus = dbus_connection_open_private(address.c_str(), &error);
    if (bus && dbus_bus_register(bus, &error) &&
        dbus_bus_request_name(bus, portalName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
        serving = std::thread([this] { serve(); });
    dbus_error_free(&error);
}

StandInPortal::~StandInPortal() {
    // The flag is set before the join, and serve() sees it after its current round. Once joined,
    // the thread no longer touches the connection, which can then be closed.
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

// Only queues the change and returns; the serving thread stores and announces it on its next
// round, so the signal may not be out yet when this returns.
void StandInPortal::change(std::string space, std::string key, Value value) {
    std::lock_guard lock(mutex);
    changes.push_back({std::move(space), std::move(key), std::move(value)});
}

// Sends a SettingChanged from a connection that does not own the portal's name, so that a test can
// see whether a client heeds the sender. The portal's own settings stay as they were, and a later
// read still gives the old value.
void StandInPortal::impostor(std::string space, std::string key, Value value) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* rogue = dbus_connection_open_private(address.c_str(), &error);
    if (!rogue || !dbus_bus_register(rogue, &error)) {
        dbus_error_free(&error);
        if (rogue) {
            dbus_connection_close(rogue);
            dbus_connection_unref(rogue);
        }
        return;
    }
    // Every other connection's unique name, from the bus.
    std::vector<std::string> names;
    DBusMessage* list = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ListNames");
    if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(rogue, list, 5000, &error)) {
        DBusMessageIter args, item;
        if (dbus_message_iter_init(reply, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
            dbus_message_iter_recurse(&args, &item);
            for (; dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING; dbus_message_iter_next(&item)) {
                const char* name = nullptr;
                // The pointer leads into the reply, so the name is copied into the list before the
                // reply is released.
                dbus_message_iter_get_basic(&item, &name);
                if (name && name[0] == ':' && std::string(name) != dbus_bus_get_unique_name(rogue) &&
                    std::string(name) != dbus_bus_get_unique_name(bus))
                    names.emplace_back(name);
            }
        }
        dbus_message_unref(reply);
    }
    dbus_message_unref(list);
    dbus_error_free(&error);
    // A broadcast reaches the connections whose match rules let it through; the directed copies
    // below are delivered to their addressee without needing a rule.
    DBusMessage* broadcast = settingChanged(space, key, value);
    dbus_connection_send(rogue, broadcast, nullptr);
    dbus_message_unref(broadcast);
    for (const std::string& name : names) {
        // A new message for each name, because a message is locked once sent and its destination
        // can no longer be set.
        DBusMessage* directed = settingChanged(space, key, value);
        dbus_message_set_destination(directed, name.c_str());
        dbus_connection_send(rogue, directed, nullptr);
        dbus_message_unref(directed);
    }
    // Sending only queues, so the messages must be written out before the connection is closed.
    dbus_connection_flush(rogue);
    dbus_connection_close(rogue);
    dbus_connection_unref(rogue);
}

int StandInPortal::calls(const std::string& member) {
    std::lock_guard lock(mutex);
    // Indexing adds a zero for a method that was never called, so the answer is 0 then.
    return callCount[member];
}

// Composes the reply but does not send it; serve() owns the result and releases it. Calls are
// counted before they are checked, so refused methods count as well.
DBusMessage* StandInPortal::answer(DBusMessage* call) {
    const char* member = dbus_message_get_member(call);
    std::string name = member ? member : "";
    {
        std::lock_guard lock(mutex);
        ++callCount[name];
    }
    if ((name == "ReadOne" && !options.hasReadOne) || (name == "ReadAll" && !options.hasReadAll) ||
        (name != "ReadOne" && name != "Read" && name != "ReadAll"))
        return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "No such method");
    if (name == "ReadAll") {
        // a{sa{sv}}: each namespace asked for (exactly, as no glob is used here) with its keys.
        char** spaces = nullptr;
        int count = 0;
        if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &spaces, &count,
                                   DBUS_TYPE_INVALID))
            return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "Namespaces expected");
        DBusMessage* reply = dbus_message_new_method_return(call);
        DBusMessageIter args, outer;
        dbus_message_iter_init_append(reply, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sa{sv}}", &outer);
        // A namespace without settings still gets its entry, with an empty dictionary. Asked for
        // "a" and "b" when only "a" has keys, the reply holds both.
        for (int i = 0; i < count; ++i) {
            DBusMessageIter entry, inner;
            dbus_message_iter_open_container(&outer, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            const char* space = spaces[i];
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &space);
            dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, "{sv}", &inner);
            for (const auto& [at, value] : options.settings) {
                if (at.first != space) continue;
                DBusMessageIter setting;
                dbus_message_iter_open_container(&inner, DBUS_TYPE_DICT_ENTRY, nullptr, &setting);
                const char* key = at.second.c_str();
                dbus_message_iter_append_basic(&setting, DBUS_TYPE_STRING, &key);
                appendValue(&setting, value, 1);
                dbus_message_iter_close_container(&inner, &setting);
            }
            dbus_message_iter_close_container(&entry, &inner);
            dbus_message_iter_close_container(&outer, &entry);
        }
        dbus_message_iter_close_container(&args, &outer);
        dbus_free_string_array(spaces);
        return reply;
    }
    const char* space = nullptr;
    const char* key = nullptr;
    if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &space, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID))
        return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "Namespace and key expected");
    auto found = options.settings.find({space, key});
    if (found == options.settings.end())
        return dbus_message_new_error(call, "org.freedesktop.portal.Error.NotFound", "No such key");
    DBusMessage* reply = dbus_message_new_method_return(call);
    DBusMessageIter args;
    dbus_message_iter_init_append(reply, &args);
    // Read wraps the value in two variants and ReadOne in one: the number 1 goes out as v(v(u)) or
    // v(u).
    appendValue(&args, found->second, name == "Read" ? 2 : 1);
    return reply;
}

// One round takes in calls, sends the replies that are due, then applies queued changes. A reply
// is composed on arrival and held for replyDelay, so it can be overtaken: with 200 ms of delay, a
// call at 0 and a change at 50, the signal goes out first and the reply follows with the old
// value.
void StandInPortal::serve() {
    std::vector<std::pair<Clock::time_point, DBusMessage*>> late;
    while (!stop) {
        // Waits at most 10 ms, which bounds how long an idle round delays a queued change, a due
        // reply or the stop flag.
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
            // The queue is emptied by a swap, so change() is not held up while the signals are
            // sent.
            std::lock_guard lock(mutex);
            pending.swap(changes);
        }
        for (const Change& change : pending) {
            // Stored before it is announced, so a client that reads again on the signal gets the
            // new value.
            options.settings[{change.space, change.key}] = change.value;
            DBusMessage* signal = settingChanged(change.space, change.key, change.value);
            dbus_connection_send(bus, signal, nullptr);
            dbus_message_unref(signal);
        }
        dbus_connection_flush(bus);
    }
    // Replies not yet due when the portal stops are dropped unsent; their callers get no answer
    // from it.
    for (auto& [when, reply] : late) dbus_message_unref(reply);
}

}  // namespace portal
