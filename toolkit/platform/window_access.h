// The window as assistive technologies see it (access/accessible.h): the application, then a frame
// named by the window's title, then the window's content, exported by the platform's bridge; the
// tree's model (its focus, drawn table and queued actions) owned here, one per window.
//
// Supports: a frame that is active while the window has the keyboard, whose extents are the
// window's content area; registration with the platform's accessibility service once the first
// frame is on screen (before it, nothing is loaded, connected or watched); the bridge's source in
// the one event loop; the keyboard focus followed, with focus events; actions that clients ask
// for ("click") run by the event loop between frames, in order with input.
// Does not: export more than one window, or do anything without a session bus or with
// NO_AT_BRIDGE=1 (then the launcher starts and runs exactly as without it).
#pragma once

#include "toolkit/access/bridge.h"
#include "toolkit/platform/event_loop.h"
#include "toolkit/widgets/element.h"

#include <memory>
#include <string>

struct GLFWwindow;

namespace toolkit {

class WindowAccess {
public:
    WindowAccess(GLFWwindow* handle, std::string title, EventLoop& loop);
    // Leaves the platform's service before the content goes.
    ~WindowAccess();
    WindowAccess(const WindowAccess&) = delete;
    WindowAccess& operator=(const WindowAccess&) = delete;

    // The element that fills the window (nullptr: none).
    void setContent(Element* content);
    // The window's tree's model, which each frame begins a frame of (frame_driver.h).
    access::Model& model() { return model_; }
    // A frame is on screen: the first time, connects to the platform's service.
    void frameOnScreen();
    // The keyboard focus is on `node` as of this frame (nullptr: nothing).
    void focusIs(access::Node* node);
    // The window got or lost the keyboard.
    void activated(bool active);
    // Runs the actions that clients asked for since the last call; true when any ran.
    bool runActions();

private:
    class Node;

    GLFWwindow* handle_;
    EventLoop& loop_;
    access::Model model_;  // the window's tree's; outlives the nodes, which are declared after it
    std::unique_ptr<Node> application_;
    std::unique_ptr<Node> frame_;
    std::unique_ptr<access::Bridge> bridge_;
    LoopSource* source_ = nullptr;  // the bridge's, in the loop while connected
    bool tried_ = false;
};

// The window system's own handle of the window: the NSWindow on macOS; nullptr elsewhere.
void* nativeWindow(GLFWwindow* handle);

}  // namespace toolkit
