// A private session bus and a stand-in desktop portal, for tests of the light or dark setting.
//
// Supports: a dbus-daemon of our own in a temporary directory (nothing to activate, so a name
// nobody owns fails at once), stopped on destruction or on demand, as when a session ends; a
// portal that owns org.freedesktop.portal.Desktop on that bus from a thread of this process and
// serves org.freedesktop.portal.Settings: ReadOne (or, like an older portal, only Read), optionally
// late, and SettingChanged signals on request.
// Does not: serve any other portal interface or setting, or touch the user's own session bus.
#pragma once

#include <dbus/dbus.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace portal {

inline constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
inline constexpr const char* kColorSchemeKey = "color-scheme";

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
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Ends the daemon, as when the desktop session goes away.
    void stop();
    std::string address;  // empty when the daemon did not start

private:
    TempDir dir;
    pid_t pid = -1;
};

// Points this process's session bus at `address` (none: no session bus at all), so that code
// in it and programs it starts use that bus.
void useBus(std::optional<std::string> address);

// The stand-in portal.
class StandInPortal {
public:
    struct Options {
        std::uint32_t scheme = 0;  // color-scheme: 1 dark, 2 light, 0 no preference
        bool hasReadOne = true;    // false: an older portal with Read only
        std::chrono::milliseconds replyDelay{0};
    };

    // Connects to the bus at `address` and takes the portal's name; see running().
    StandInPortal(const std::string& address, Options options);
    ~StandInPortal();
    StandInPortal(const StandInPortal&) = delete;
    StandInPortal& operator=(const StandInPortal&) = delete;

    // Whether the portal owns its name and is serving.
    bool running() const { return serving.joinable(); }

    // Emits SettingChanged(space, key, <value>); a change of the color scheme is also what later
    // reads return.
    void change(std::string space, std::string key, std::uint32_t value);

    // How many calls of `member` ("ReadOne" or "Read") the portal has had.
    int calls(const std::string& member);

private:
    struct Change {
        std::string space, key;
        std::uint32_t value;
    };

    DBusMessage* answer(DBusMessage* call);
    void serve();

    Options options;
    DBusConnection* bus = nullptr;
    std::thread serving;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<Change> changes;
    std::map<std::string, int> callCount;
};

}  // namespace portal
