// The desktop portal's color-scheme over the session D-Bus, with libdbus and no main loop: the
// connection is read without blocking whenever the event loop sees its descriptor ready.
#include "toolkit/platform/appearance.h"

#include "base/session_bus.h"

#include <dbus/dbus.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace toolkit {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";
constexpr const char* changeRule =
    "type='signal',sender='org.freedesktop.portal.Desktop',"
    "path='/org/freedesktop/portal/desktop',interface='org.freedesktop.portal.Settings',"
    "member='SettingChanged',arg0='org.freedesktop.appearance',arg1='color-scheme'";
constexpr auto startupWait = std::chrono::milliseconds(200);

// color-scheme values: 1 prefers dark; 0 (no preference), 2 (prefers light) and anything else
// mean light.
Appearance fromColorScheme(std::uint32_t value) {
    return value == 1 ? Appearance::dark : Appearance::light;
}

// The uint32 at `iter`, unwrapping variants: ReadOne and the signal give v(u), Read gives v(v(u)).
std::optional<std::uint32_t> readScheme(DBusMessageIter* iter) {
    DBusMessageIter current = *iter;
    for (int depth = 0; depth < 4; ++depth) {
        int type = dbus_message_iter_get_arg_type(&current);
        if (type == DBUS_TYPE_UINT32 || type == DBUS_TYPE_INT32) {
            std::uint32_t value = 0;
            dbus_message_iter_get_basic(&current, &value);
            return value;
        }
        if (type != DBUS_TYPE_VARIANT) return std::nullopt;
        DBusMessageIter inner;
        dbus_message_iter_recurse(&current, &inner);
        current = inner;
    }
    return std::nullopt;
}

// The next string argument at `iter`, advancing it; nullopt when it is not a string.
std::optional<std::string> nextString(DBusMessageIter* iter) {
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_STRING) return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(iter, &text);
    dbus_message_iter_next(iter);
    return std::string(text ? text : "");
}

}  // namespace

struct AppearanceWatcher::Impl {
    enum class Asked { nothing, readOne, read };

    DBusConnection* bus = nullptr;
    Appearance value = Appearance::light;
    Appearance reported = Appearance::light;
    Asked asked = Asked::nothing;
    dbus_uint32_t askSerial = 0;

    ~Impl() { disconnect(); }

    void disconnect() {
        if (!bus) return;
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
        asked = Asked::nothing;
    }

    // Queues a method call; false when the message could not even be built.
    bool send(const char* destination, const char* path, const char* interface,
              const char* member, const char* arg0, const char* arg1, dbus_uint32_t* serial) {
        DBusMessage* msg = dbus_message_new_method_call(destination, path, interface, member);
        if (!msg) return false;
        bool ok = true;
        if (arg0) {
            ok = arg1 ? dbus_message_append_args(msg, DBUS_TYPE_STRING, &arg0, DBUS_TYPE_STRING,
                                                 &arg1, DBUS_TYPE_INVALID)
                      : dbus_message_append_args(msg, DBUS_TYPE_STRING, &arg0, DBUS_TYPE_INVALID);
        }
        if (!serial) dbus_message_set_no_reply(msg, TRUE);
        ok = ok && dbus_connection_send(bus, msg, serial);
        dbus_message_unref(msg);
        return ok;
    }

    void ask(Asked what) {
        asked = Asked::nothing;
        const char* member = what == Asked::readOne ? "ReadOne" : "Read";
        if (send(portalName, portalPath, settingsInterface, member, appearanceNamespace,
                 colorSchemeKey, &askSerial))
            asked = what;
    }

    // Opens the connection and queues Hello, the match rule for changes and the first query.
    // The bus handles them in order, so no change can slip between the query and the rule.
    void connect() {
        std::optional<std::string> address = base::sessionBusAddress();
        if (!address) return;
        DBusError error;
        dbus_error_init(&error);
        bus = dbus_connection_open_private(address->c_str(), &error);
        dbus_error_free(&error);
        if (!bus) return;
        dbus_connection_set_exit_on_disconnect(bus, FALSE);
        if (!send(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello", nullptr,
                  nullptr, nullptr) ||
            !send(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch", changeRule,
                  nullptr, nullptr)) {
            disconnect();
            return;
        }
        ask(Asked::readOne);
    }

    void handleReply(DBusMessage* msg) {
        if (asked == Asked::nothing || dbus_message_get_reply_serial(msg) != askSerial) return;
        if (dbus_message_get_type(msg) == DBUS_MESSAGE_TYPE_ERROR) {
            // An older portal has no ReadOne; without a portal both fail and we stay light.
            if (asked == Asked::readOne)
                ask(Asked::read);
            else
                asked = Asked::nothing;
            return;
        }
        asked = Asked::nothing;
        DBusMessageIter iter;
        if (!dbus_message_iter_init(msg, &iter)) return;
        if (std::optional<std::uint32_t> scheme = readScheme(&iter))
            value = fromColorScheme(*scheme);
    }

    void handleSignal(DBusMessage* msg) {
        if (dbus_message_is_signal(msg, DBUS_INTERFACE_LOCAL, "Disconnected")) {
            disconnect();
            return;
        }
        if (!dbus_message_is_signal(msg, settingsInterface, "SettingChanged") ||
            !dbus_message_has_path(msg, portalPath))
            return;
        DBusMessageIter iter;
        if (!dbus_message_iter_init(msg, &iter)) return;
        std::optional<std::string> space = nextString(&iter);
        std::optional<std::string> key = nextString(&iter);
        if (space != appearanceNamespace || key != colorSchemeKey) return;
        if (std::optional<std::uint32_t> scheme = readScheme(&iter))
            value = fromColorScheme(*scheme);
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

    // Waits for the first answer (authentication, Hello, ReadOne and perhaps Read) for a bounded
    // time; a later answer is picked up by poll().
    void awaitFirstAnswer() {
        auto deadline = std::chrono::steady_clock::now() + startupWait;
        while (bus && asked != Asked::nothing) {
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

Appearance AppearanceWatcher::current() const { return impl->value; }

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
