// The desktop's settings that the theme follows, read at start-up and followed while the window is
// open: light or dark, higher contrast, an accent colour and a text size (Appearance, theme.h).
//
// Supports: on Linux, the desktop portal's org.freedesktop.portal.Settings over the session
// D-Bus: org.freedesktop.appearance color-scheme (1 is dark), contrast (1 is higher) and
// accent-color (sRGB, each channel in [0, 1]), and org.gnome.desktop.interface
// text-scaling-factor (which GNOME's portal passes through), all in one ReadAll (falling back to
// Read, key by key, where ReadAll fails), then their SettingChanged signals, believed only when
// broadcast by the portal's owner; on macOS, the system appearance, its accent colour and its
// "increase contrast" setting (untested here). Any other value, a wrong type, no portal or no
// session bus is no preference (light, normal contrast, the theme's accent, text at 1). The first
// query waits at most 200 ms; a reply that comes later is taken up by poll(), which the event
// loop calls when the bus connection's descriptor is ready. On macOS AppKit says when anything
// changes, and the watcher wakes GLFW's wait (glfwPostEmptyEvent). No timer.
// Does not: start threads, block after the constructor, start a bus (no autolaunch), or throw.
// One watcher per window, made after glfwInit (on macOS it reads the application object GLFW
// makes) and used from the thread that runs the event loop.
#pragma once

#include "toolkit/widgets/theme.h"

#include <memory>

namespace toolkit {

class AppearanceWatcher {
public:
    // Connects and asks for the current settings, waiting at most 200 ms for the answer.
    AppearanceWatcher();
    ~AppearanceWatcher();
    AppearanceWatcher(const AppearanceWatcher&) = delete;
    AppearanceWatcher& operator=(const AppearanceWatcher&) = delete;

    // The latest known settings; no preference until something says otherwise.
    const Appearance& current() const;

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
