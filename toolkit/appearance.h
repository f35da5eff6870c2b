// The desktop's light or dark setting, read at start-up and followed while the window is open.
//
// Supports: on Linux, the desktop portal's org.freedesktop.appearance color-scheme over the session
// D-Bus (ReadOne, falling back to the older Read) and its SettingChanged signal; on macOS, the
// system appearance (untested here). 1 is dark; 2, 0, any other value, no portal or no session bus
// is light. The first query waits at most 200 ms; a reply that comes later is taken up by poll().
// Does not: start threads, block after the constructor, start a bus (no autolaunch), or throw.
// One watcher per window, made after glfwInit (on macOS it reads the application object GLFW
// makes) and used from the thread that runs the event loop.
#pragma once

#include <memory>

namespace toolkit {

enum class Appearance { light, dark };

class AppearanceWatcher {
public:
    // Connects and asks for the current setting, waiting at most 200 ms for the answer.
    AppearanceWatcher();
    ~AppearanceWatcher();
    AppearanceWatcher(const AppearanceWatcher&) = delete;
    AppearanceWatcher& operator=(const AppearanceWatcher&) = delete;

    // The latest known setting; light until something says otherwise.
    Appearance current() const;

    // True while a change can still arrive, so the event loop must wake to call poll() (every
    // pollIntervalMs()). False without a session bus, or once the bus has gone away.
    bool watching() const;

    // How often the event loop should wake to call poll() while watching(): 500 ms.
    int pollIntervalMs() const;

    // Reads what has arrived, without blocking. True when current() changed since the last call.
    bool poll();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace toolkit
