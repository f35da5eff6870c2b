// A private session bus and a stand-in desktop portal, for tests of the desktop's settings.
//
// Supports: a dbus-daemon of our own in a temporary directory (nothing to activate, so a name
// nobody owns fails at once; or, on request, the installed session services, as a desktop's bus
// starts them, ended with the bus), stopped on destruction or on demand, as when a session ends; a
// portal that owns org.freedesktop.portal.Desktop on that bus from a thread of this process and
// serves org.freedesktop.portal.Settings over a table of settings of any of the types a portal
// sends (u, d, (ddd), s): ReadAll, ReadOne and Read (or, like a stripped-down portal, fewer),
// optionally late, and SettingChanged signals on request, from the portal or from an impostor.
// Does not: serve any other portal interface, or touch the user's own session bus.
#pragma once

#include <dbus/dbus.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace portal {

inline constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
inline constexpr const char* kColorSchemeKey = "color-scheme";
inline constexpr const char* kInterfaceNamespace = "org.gnome.desktop.interface";

// A setting's value as the portal sends it: u, d, (ddd) or s.
using Value = std::variant<std::uint32_t, double, std::array<double, 3>, std::string>;

// A temporary directory removed with everything in it; `path` is empty if it could not be made.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// A dbus-daemon of our own, listening in a temporary directory.
class PrivateBus {
public:
    // With `services`, the bus starts the installed session services (/usr/share/dbus-1/services)
    // when their names are called, with this process's environment.
    explicit PrivateBus(bool services = false);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Ends the daemon, as when the desktop session goes away, and the services it started.
    void stop();
    std::string address;  // empty when the daemon did not start

private:
    TempDir dir;
    pid_t pid = -1;
    bool services = false;
};

// Points this process's session bus at `address` (none: no session bus at all), so that code
// in it and programs it starts use that bus.
void useBus(std::optional<std::string> address);

// The stand-in portal.
class StandInPortal {
public:
    struct Options {
        std::uint32_t scheme = 0;  // color-scheme: 1 dark, 2 light, 0 no preference
        bool hasReadOne = true;    // false: an older portal without ReadOne
        std::chrono::milliseconds replyDelay{0};
        bool hasReadAll = true;    // false: a portal that refuses ReadAll
        // Further settings, by namespace and key (a color-scheme here wins over `scheme`).
        std::map<std::pair<std::string, std::string>, Value> settings = {};
    };

    // Connects to the bus at `address` and takes the portal's name; see running().
    StandInPortal(const std::string& address, Options options);
    ~StandInPortal();
    StandInPortal(const StandInPortal&) = delete;
    StandInPortal& operator=(const StandInPortal&) = delete;

    // Whether the portal owns its name and is serving.
    bool running() const { return serving.joinable(); }

    // Emits SettingChanged(space, key, <value>), which is also what later reads return.
    void change(std::string space, std::string key, Value value);
    void change(std::string space, std::string key, std::uint32_t value) {
        change(std::move(space), std::move(key), Value(value));
    }
    // From a connection of its own that does not own the portal's name, sends SettingChanged(space,
    // key, <value>) both broadcast and to every other connection on the bus alone; returns once
    // they are sent. The portal's own settings stay as they are.
    void impostor(std::string space, std::string key, Value value);

    // How many calls of `member` ("ReadAll", "ReadOne" or "Read") the portal has had.
    int calls(const std::string& member);

private:
    struct Change {
        std::string space, key;
        Value value;
    };

    DBusMessage* answer(DBusMessage* call);
    void serve();

    Options options;
    std::string address;
    DBusConnection* bus = nullptr;
    std::thread serving;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<Change> changes;
    std::map<std::string, int> callCount;
};

}  // namespace portal
