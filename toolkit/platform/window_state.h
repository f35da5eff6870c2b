// The window's state, shared by the files that make up Window (window.cpp, window_input.cpp,
// window_frame.cpp) and Application, and the window's sizes and scales as GLFW gives them.
#pragma once

#include "toolkit/frame/frame_driver.h"
#include "toolkit/platform/appearance.h"
#include "toolkit/platform/appearance_source.h"
#include "toolkit/platform/application.h"
#include "toolkit/frame/renderer.h"
#include "toolkit/platform/window_access.h"

#include <memory>

struct GLFWwindow;

namespace toolkit {

// Frames drawn after each event: Dear ImGui settles hover, press and release over a few frames.
constexpr int kSettleFrames = 3;

// What a frame of `handle` is built for now: its size in window coordinates (ImGui's), its
// framebuffer's, and the scales. Where window coordinates are points (macOS) the content scale is
// the framebuffer's; where they are pixels (X11, Windows) it is the units' size in pixels.
FrameDriver::Surface surfaceOf(GLFWwindow* handle);

struct Window::State {
    GLFWwindow* handle = nullptr;
    std::unique_ptr<Renderer> renderer;  // window_renderer.h
    // Everything from input to the frame drawn: the content, the theme, the text engine, the
    // input queue, the focus, the decodes.
    std::unique_ptr<FrameDriver> frames;
    bool platformBackend = false;  // Dear ImGui's GLFW backend is set up
    // The desktop's settings, followed until setDark() fixes the palette.
    std::unique_ptr<AppearanceWatcher> appearance;
    std::unique_ptr<AppearanceSource> appearanceSource;
    EventLoop* loop = nullptr;
    // Images decode only once the first frame after show() is on screen, a few per frame.
    bool shown = false;
    int pendingFrames = 0;
    int minWidth = -1, minHeight = -1;  // the size limits last given to the window
    // The window for assistive technologies; connected once the first frame is on screen.
    std::unique_ptr<WindowAccess> access;

    // Gives the window the content's minimum size as of the latest frame as its own, no larger
    // than the work area of the screen it is on; again whenever it changes (fonts, scale, rows).
    void updateSizeLimits();
    // The size of the work area (the screen less panels and docks) of the monitor that holds most
    // of the window; 0 x 0 when there is no monitor.
    void workArea(int& width, int& height) const;
};

}  // namespace toolkit
