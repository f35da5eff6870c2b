// The platform's accessibility interface for one window's model tree (accessible.h).
//
// Supports, on Linux (bridge_linux.cpp, the ATK objects in atk_*.cpp): ATK objects made for a node
// the first time a client asks for it and kept while the node lives (a long list's rows: while
// near its view, and a while after); the AT-SPI bridge, registered when connect() is called (after
// the first frame is on screen) and costing nothing before; GLib's main context served
// through the event loop's poll(), a few milliseconds of dispatching per turn at most, so that a
// client flooding requests cannot starve input or drawing; "click" queued for the event loop;
// focus, state, text, children and name changes as ATK signals; announcements as a notification
// that Orca speaks; nothing at all with NO_AT_BRIDGE=1 or without a session bus.
// Supports, on macOS (access_macos.mm, untested): the same tree as NSAccessibility elements under
// the window's content view.
// Does not: export more than one tree per process, start a bus, or block before connect().
// A subtree that leaves the tree (disowned) is defunct for clients, as if destroyed.
#pragma once

#include "base/poll_source.h"
#include "toolkit/access/accessible.h"

#include <functional>
#include <memory>

namespace toolkit::access {

using base::PollSource;

// What the backend needs from the window.
struct Host {
    // The top-left corner of the window's content area on the screen, in the screen's coordinates
    // (pixels on X11, where window coordinates are pixels too).
    std::function<void(int& x, int& y)> windowOrigin;
    // The native window: the NSWindow on macOS; unused on Linux.
    void* nativeWindow = nullptr;
    // Wakes the event loop from another context (macOS: AppKit asked for an action).
    std::function<void()> wake;
};

class Bridge {
public:
    // A bridge exporting the tree under `application` (role application, the root that holds the
    // tree's model), which it becomes the listener of; nullptr when the platform's accessibility
    // is switched off (NO_AT_BRIDGE=1) or unreachable (no session bus), or `application` has no
    // model: then nothing was loaded or connected. Only one bridge may exist at a time (ATK has
    // one root per process), and it must go before `application` does.
    static std::unique_ptr<Bridge> create(Node& application, Host host);
    virtual ~Bridge() = default;

    // Registers with the platform's accessibility service, if it has not yet (about 3 ms on Linux,
    // so the window calls it once its first frame is on screen). False when that failed; the
    // window works on unchanged.
    virtual bool connect() = 0;
    // What the event loop must wait on for the bridge to answer clients; nullptr when nothing.
    virtual PollSource* loopSource() = 0;
    // The number of platform objects alive for nodes, for tests.
    virtual std::size_t objectCount() const = 0;
};

// Keeps the platform's accessibility libraries (GLib, ATK and the AT-SPI bridge on Linux) from
// writing their warnings on standard error: they report there what they could not reach, which
// the program reports in its own way or not at all. A choice for the whole process (GLib's log
// handlers are process-wide), for the program to make once at start; nothing here calls it.
void silencePlatformLogs();

}  // namespace toolkit::access
