// The application and its one window, over GLFW 3.3 and Dear ImGui, drawn on the CPU (X11) or with
// OpenGL 2.1 (macOS).
//
// Supports: one window with a title and a size in device-independent units, created hidden and
// shown once its first frame is built (laid out, not drawn), resizable with its content
// following; framebuffer and content scales from GLFW (sharp text and pictures on a Retina or 2x
// display); the one event loop (event_loop.h), which sleeps in poll() on the X connection and the
// desktop portal's bus with no timer, and draws only after an event, plus a few frames for Dear
// ImGui to settle hover and press states, so an idle window costs no CPU; pictures decoded only
// after the first frame since the window was shown is on screen, a frame's worth of time per
// frame and on between frames, stopping as soon as input arrives; light and dark palettes, in a
// higher-contrast form too, an accent colour and a text size, as the desktop's settings say,
// followed while the window is open (appearance.h); mouse, keys and the window's keyboard focus in one ordered queue
// (frame/input_queue.h), nothing lost or reordered at any rate; every frame built by the one
// frame driver (frame/frame_driver.h) and drawn by the platform's renderer (window_renderer.h),
// frames that only hand queued input on built but not drawn; the window's minimum size its
// content's (a row of the list above the log's rows), within the screen's work area; selected
// text as the primary selection (selection.h); the font atlas's pixels kept only in the renderer's
// texture once uploaded; closing the window ends the loop.
// Does not: open more than one window, or store settings (Dear ImGui's .ini file is off).
#pragma once

#include "base/result.h"
#include "base/thread.h"
#include "toolkit/platform/event_loop.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/theme.h"

#include <memory>
#include <span>
#include <string>

struct GLFWwindow;

namespace toolkit {

namespace text {
class Engine;
}

class Window;
struct Pixels;

// How the desktop tells the window's program apart: on X11 its WM_CLASS (instance and class), which
// task bars group by and match to a desktop entry's StartupWMClass. Empty: GLFW's default.
struct WindowIdentity {
    std::string instanceName;
    std::string className;
};

class Application {
public:
    // Starts the windowing layer. ErrorKind::unavailable when there is no display to connect to.
    static base::Result<std::unique_ptr<Application>> create();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Creates the application's window, hidden, with `title` and the default size of 800 x 600
    // units. The application owns it. ErrorKind::unavailable when no window can be made (with
    // OpenGL: without an OpenGL 2.1 context) or the window exists already.
    base::Result<Window*> newWindow(const std::string& title, const WindowIdentity& identity = {});

    // Runs the event loop until the window is closed.
    void run();

private:
    Application() = default;
    // The text engine, made on a thread of its own (fontconfig's configuration, the body face
    // opened and sized) while the window and its OpenGL context are made: neither needs the
    // other, and each takes milliseconds to tens of them. newWindow() waits for it; nothing else
    // touches it before then. Where no thread can start, the engine is made when newWindow()
    // takes it.
    void prepareText();
    std::unique_ptr<text::Engine> takePreparedText();
    base::Thread preparing_;
    std::unique_ptr<text::Engine> preparedText_;

    std::unique_ptr<Window> window_;
    EventLoop loop_;
};

class Window {
public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Sets the size of the window's content area, in device-independent units.
    void resize(ImVec2 size);
    // Makes `content` the element that fills the window.
    void setContent(ElementPtr content);
    // Fixes the light or the dark palette; the window stops following the desktop's setting.
    void setDark(bool dark);
    // The window's icon for task bars and switchers, in one or more sizes (the desktop picks);
    // macOS shows the bundle's icon instead.
    void setIcon(std::span<const Pixels> sizes);
    // Builds the first frame and shows the window.
    void show();
    // Makes the next `frames` iterations of the event loop draw, for changes that come from
    // outside the window's own input.
    void requestFrames(int frames);

private:
    friend class Application;
    struct State;
    explicit Window(std::unique_ptr<State> state);
    // Sets the callbacks of `handle`, whose user pointer is its Window (window_input.cpp).
    static void installCallbacks(GLFWwindow* handle);
    // Switches to the theme for what the desktop prefers.
    void applyAppearance(const Appearance& appearance);
    // Draws one frame now; with `render` false, builds it without drawing it.
    void drawFrame(bool render = true);
    // Prepares, for a couple of milliseconds at most and not while input waits, the rows next to
    // the views of the lists the latest frame drew. Returns whether any are left.
    bool prepareNearby();
    bool closeRequested() const;
    bool wantsFrame() const;

    std::unique_ptr<State> state_;
};

}  // namespace toolkit
