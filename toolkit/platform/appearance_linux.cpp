// The desktop portal's settings over the session D-Bus, with libdbus and no main loop: the
// connection is read without blocking whenever the event loop sees its descriptor ready.
//
// The values are read out of the messages in portal_values_linux.cpp.
//
//  - Start: Hello, the match rules, then one ReadAll of both namespaces (Read, key by key, where
//    ReadAll fails), queued together, so no change can slip between the query and the rules.
//  - Changes: SettingChanged of the four keys, believed only when broadcast (a signal sent to us
//    alone passes no match rule) and, once a reply has named it, from the portal's unique name.
//  - A new owner of the portal's name (a restarted portal) is asked again; a portal or a bus that
//    goes away changes nothing.
#include "toolkit/platform/appearance.h"

#include "base/session_bus.h"
#include "toolkit/platform/portal_values_linux.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

namespace {

using portal::apply;
using portal::appearanceNamespace;
using portal::interfaceNamespace;
using portal::nextString;

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";

// The keys followed, with their namespaces.
struct Key {
    const char* space;
    const char* key;
};
constexpr Key keys[] = {
    {appearanceNamespace, "color-scheme"},
    {appearanceNamespace, "contrast"},
    {appearanceNamespace, "accent-color"},
    {interfaceNamespace, "text-scaling-factor"},
};
constexpr const char* ownerRule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.portal.Desktop'";
constexpr auto startupWait = std::chrono::milliseconds(200);
constexpr std::size_t kMaxAsked = 16;  // queries awaiting an answer, at most

std::string changeRule(const Key& k) {
    return std::string("type='signal',sender='org.freedesktop.portal.Desktop',"
                       "path='/org/freedesktop/portal/desktop',interface='org.freedesktop.portal.Settings',"
                       "member='SettingChanged',arg0='") +
           k.space + "',arg1='" + k.key + "'";
}

}  // namespace

struct AppearanceWatcher::Impl {
    // A query waiting for its answer.
    struct Asked {
        dbus_uint32_t serial;
        const Key* key;  // Read's key; nullptr for ReadAll
    };

    DBusConnection* bus = nullptr;
    Appearance value;
    Appearance reported;
    std::vector<Asked> asked;
    std::string owner;  // the portal's unique name, once a reply has named it

    ~Impl() { disconnect(); }

    void disconnect() {
        if (!bus) return;
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
        asked.clear();
    }

    // Queues `msg` (and lets it go): as a call whose answer is awaited when `key` is given or
    // `readAll`, else with no reply wanted. False when it could not be queued.
    bool send(DBusMessage* msg, bool readAll = false, const Key* key = nullptr) {
        if (!msg) return false;
        const bool awaited = readAll || key;
        if (!awaited) dbus_message_set_no_reply(msg, TRUE);
        dbus_uint32_t serial = 0;
        const bool ok = dbus_connection_send(bus, msg, &serial);
        dbus_message_unref(msg);
        if (ok && awaited) {
            // A portal that never answers, restarted again and again, leaves only a few behind.
            if (asked.size() >= kMaxAsked) asked.erase(asked.begin());
            asked.push_back({serial, key});
        }
        return ok;
    }

    // A call to the bus itself with one string argument.
    DBusMessage* busCall(const char* member, const char* arg) {
        DBusMessage* msg = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, member);
        if (msg && arg && !dbus_message_append_args(msg, DBUS_TYPE_STRING, &arg, DBUS_TYPE_INVALID)) {
            dbus_message_unref(msg);
            return nullptr;
        }
        return msg;
    }

    // ReadAll of both namespaces, in one call.
    void askAll() {
        DBusMessage* msg = dbus_message_new_method_call(portalName, portalPath, settingsInterface, "ReadAll");
        if (!msg) return;
        const char* spaces[] = {appearanceNamespace, interfaceNamespace};
        const char** list = spaces;
        if (!dbus_message_append_args(msg, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list, 2, DBUS_TYPE_INVALID)) {
            dbus_message_unref(msg);
            return;
        }
        send(msg, true);
    }

    // Read of each key, all queued at once, for a portal whose ReadAll failed.
    void askEach() {
        for (const Key& k : keys) {
            DBusMessage* msg = dbus_message_new_method_call(portalName, portalPath, settingsInterface, "Read");
            if (msg && !dbus_message_append_args(msg, DBUS_TYPE_STRING, &k.space, DBUS_TYPE_STRING, &k.key,
                                                 DBUS_TYPE_INVALID)) {
                dbus_message_unref(msg);
                continue;
            }
            send(msg, false, &k);
        }
    }

    // Opens the connection and queues Hello, the match rules and the first query.
    // The bus handles them in order, so no change can slip between the query and the rules.
    void connect() {
        std::optional<std::string> address = base::sessionBusAddress();
        if (!address) return;
        DBusError error;
        dbus_error_init(&error);
        bus = dbus_connection_open_private(address->c_str(), &error);
        dbus_error_free(&error);
        if (!bus) return;
        dbus_connection_set_exit_on_disconnect(bus, FALSE);
        bool ok = send(busCall("Hello", nullptr)) && send(busCall("AddMatch", ownerRule));
        for (const Key& k : keys) ok = ok && send(busCall("AddMatch", changeRule(k).c_str()));
        if (!ok) {
            disconnect();
            return;
        }
        askAll();
    }

    void handleReply(DBusMessage* msg) {
        const dbus_uint32_t serial = dbus_message_get_reply_serial(msg);
        auto it = std::find_if(asked.begin(), asked.end(), [serial](const Asked& a) { return a.serial == serial; });
        if (it == asked.end()) return;
        const Asked was = *it;
        asked.erase(it);
        if (dbus_message_get_type(msg) == DBUS_MESSAGE_TYPE_ERROR) {
            // A portal without ReadAll (or refusing it) is asked key by key; without a portal at
            // all nothing is asked again, and there is no preference.
            const char* name = dbus_message_get_error_name(msg);
            const bool noPortal = name && (std::strcmp(name, DBUS_ERROR_SERVICE_UNKNOWN) == 0 ||
                                           std::strcmp(name, DBUS_ERROR_NAME_HAS_NO_OWNER) == 0);
            if (!was.key && !noPortal) askEach();
            // A key the portal does not know has no preference.
            if (was.key) apply(value, was.key->space, was.key->key, nullptr);
            return;
        }
        if (const char* sender = dbus_message_get_sender(msg)) owner = sender;
        if (!was.key) {
            value = portal::readAllReply(msg);
            return;
        }
        DBusMessageIter iter;
        apply(value, was.key->space, was.key->key, dbus_message_iter_init(msg, &iter) ? &iter : nullptr);
    }

    // Whether a signal comes from where it claims: broadcast (a signal sent to us alone passes no
    // match rule, so anyone could send one) and, once known, from the portal's unique name, or the
    // bus's for its own.
    bool believed(DBusMessage* msg, const char* from) const {
        if (dbus_message_get_destination(msg)) return false;
        const char* sender = dbus_message_get_sender(msg);
        if (!sender) return false;
        if (from) return std::strcmp(sender, from) == 0;
        return owner.empty() || owner == sender;
    }

    void handleSignal(DBusMessage* msg) {
        if (dbus_message_is_signal(msg, DBUS_INTERFACE_LOCAL, "Disconnected")) {
            disconnect();
            return;
        }
        DBusMessageIter iter;
        if (dbus_message_is_signal(msg, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
            // A restarted portal has a new unique name and perhaps other values: ask it again.
            if (!believed(msg, DBUS_SERVICE_DBUS) || !dbus_message_iter_init(msg, &iter)) return;
            const char* name = nextString(&iter);
            const char* before = nextString(&iter);
            const char* after = nextString(&iter);
            if (!name || !before || !after || std::strcmp(name, portalName) != 0) return;
            // While the first answer is awaited from a portal started for it (bus activation),
            // that call goes to the new owner: no second one.
            const bool awaitingFirst = owner.empty() && !asked.empty();
            const bool known = owner == after;
            owner = after;
            if (*after && !known && !awaitingFirst) askAll();
            return;
        }
        if (!dbus_message_is_signal(msg, settingsInterface, "SettingChanged") ||
            !dbus_message_has_path(msg, portalPath) || !believed(msg, nullptr) || !dbus_message_iter_init(msg, &iter))
            return;
        const char* space = nextString(&iter);
        const char* key = nextString(&iter);
        if (space && key) apply(value, space, key, &iter);
    }

    // Handles every message already read; stops early if the connection was dropped.
    void drain() {
        while (bus) {
            DBusMessage* msg = dbus_connection_pop_message(bus);
            if (!msg) break;
            switch (dbus_message_get_type(msg)) {
            case DBUS_MESSAGE_TYPE_METHOD_RETURN:
            case DBUS_MESSAGE_TYPE_ERROR: handleReply(msg); break;
            case DBUS_MESSAGE_TYPE_SIGNAL: handleSignal(msg); break;
            default: break;
            }
            dbus_message_unref(msg);
        }
    }

    // One round of I/O waiting at most `timeoutMs`, then the messages it brought.
    void pump(int timeoutMs) {
        if (!bus) return;
        if (!dbus_connection_read_write(bus, timeoutMs)) {
            drain();
            disconnect();
            return;
        }
        drain();
        if (bus && !dbus_connection_get_is_connected(bus)) disconnect();
    }

    // Waits for the first answers (authentication, Hello, ReadAll and perhaps the Reads) for a
    // bounded time; a later answer is picked up by poll().
    void awaitFirstAnswer() {
        auto deadline = std::chrono::steady_clock::now() + startupWait;
        while (bus && !asked.empty()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pump(static_cast<int>(left.count()));
        }
    }
};

AppearanceWatcher::AppearanceWatcher() : impl(std::make_unique<Impl>()) {
    impl->connect();
    impl->awaitFirstAnswer();
    impl->reported = impl->value;
}

AppearanceWatcher::~AppearanceWatcher() = default;

const Appearance& AppearanceWatcher::current() const { return impl->value; }

bool AppearanceWatcher::watching() const { return impl->bus != nullptr; }

int AppearanceWatcher::descriptor() const {
    int fd = -1;
    if (!impl->bus || !dbus_connection_get_unix_fd(impl->bus, &fd)) return -1;
    return fd;
}

bool AppearanceWatcher::hasOutput() const {
    return impl->bus && dbus_connection_has_messages_to_send(impl->bus);
}

int AppearanceWatcher::pollIntervalMs() const { return -1; }

bool AppearanceWatcher::poll() {
    impl->pump(0);
    bool changed = impl->value != impl->reported;
    impl->reported = impl->value;
    return changed;
}

}  // namespace toolkit
