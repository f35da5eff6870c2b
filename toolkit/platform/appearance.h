// The desktop's light or dark setting, read at start-up and followed while the window is open.
//
// Supports: on Linux, the desktop portal's org.freedesktop.appearance color-scheme over the session
// D-Bus (ReadOne, falling back to the older Read) and its SettingChanged signal; on macOS, the
// system appearance (untested here). 1 is dark; 2, 0, any other value, no portal or no session bus
// is light. The first query waits at most 200 ms; a reply that comes later is taken up by poll(),
// which the event loop calls when the bus connection's descriptor is ready. On macOS AppKit says
// when the appearance changes, and the watcher wakes GLFW's wait (glfwPostEmptyEvent). No timer.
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

    // True while a change can still arrive. False without a session bus, or once the bus has
    // gone away.
    bool watching() const;

    // While watching: the descriptor whose readiness means something has arrived (-1 where there
    // is none to wait on), whether output waits to be written (wait for writability too), and
    // the longest the event loop may sleep before calling poll() (-1: as long as it likes; the
    // descriptor, or on macOS an empty GLFW event, wakes it).
    int descriptor() const;
    bool hasOutput() const;
    int pollIntervalMs() const;

    // Reads what has arrived, without blocking. True when current() changed since the last call.
    bool poll();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace toolkit
