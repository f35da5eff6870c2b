// The window's state over its life: its size, its scales, its size limits, its content, palette
// and icon, the frames it asks for, and its end.
#include "toolkit/platform/window_state.h"

#include "toolkit/pictures/picture.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace toolkit {

// Derives two scales from GLFW's three answers. An 800 wide window with a 1600 pixel framebuffer
// and content scale 2 gives framebufferScale 2 and unitScale 1; 1200 over 1200 with content scale
// 1.5 gives 1 and 1.5.
FrameDriver::Surface surfaceOf(GLFWwindow* handle) {
    FrameDriver::Surface surface;
    int windowWidth = 0, windowHeight = 0;
    float contentX = 1, contentY = 1;
    glfwGetWindowSize(handle, &windowWidth, &windowHeight);
    glfwGetFramebufferSize(handle, &surface.framebufferWidth, &surface.framebufferHeight);
    glfwGetWindowContentScale(handle, &contentX, &contentY);
    surface.displaySize = ImVec2(float(windowWidth), float(windowHeight));
    // A window or framebuffer of zero width falls back to 1, which also keeps the division below
    // from dividing by zero.
    surface.framebufferScale = windowWidth > 0 && surface.framebufferWidth > 0
                                   ? float(surface.framebufferWidth) / float(windowWidth)
                                   : 1.0f;
    surface.unitScale = contentX > 0 ? contentX / surface.framebufferScale : 1.0f;
    return surface;
}

void Window::State::updateSizeLimits() {
    if (!frames->content()) return;
    const ImVec2 min = frames->minimumSize();
    const int width = int(min.x), height = int(min.y);
    // Compares the content's own minimum, before the clamp below, so GLFW is called only when that
    // minimum changes.
    if (width == minWidth && height == minHeight) return;
    minWidth = width;
    minHeight = height;
    int areaWidth = 0, areaHeight = 0;
    workArea(areaWidth, areaHeight);
    // A minimum larger than the screen is cut to the work area: 900 high on an area 768 high
    // becomes 768. An area of 0 means no monitor was found, and the minimum goes through uncut.
    glfwSetWindowSizeLimits(handle, areaWidth > 0 ? std::min(width, areaWidth) : width,
                            areaHeight > 0 ? std::min(height, areaHeight) : height, GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
}

// Picks the monitor that shares the largest area with the window. With no monitors the outputs are
// left untouched, so the caller sets them to 0 first.
void Window::State::workArea(int& width, int& height) const {
    int x = 0, y = 0, w = 0, h = 0, count = 0;
    glfwGetWindowPos(handle, &x, &y);
    glfwGetWindowSize(handle, &w, &h);
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    // Below any real overlap, so the first monitor is taken even when the window lies outside them
    // all; on a tie the earlier one stays.
    long best = -1;
    for (int i = 0; i < count; ++i) {
        int mx = 0, my = 0, mw = 0, mh = 0;
        glfwGetMonitorWorkarea(monitors[i], &mx, &my, &mw, &mh);
        const long overlap = long(std::max(0, std::min(x + w, mx + mw) - std::max(x, mx))) *
                             long(std::max(0, std::min(y + h, my + mh) - std::max(y, my)));
        if (overlap > best) best = overlap, width = mw, height = mh;
    }
}

Window::Window(std::unique_ptr<State> state) : state_(std::move(state)) {}

Window::~Window() {
    if (!state_) return;
    // The model belongs to `access`, so the frame driver lets go of it before the next line
    // destroys it.
    state_->frames->setAccessModel(nullptr);
    state_->access.reset();  // leaves the accessibility bus while the tree is whole
    if (state_->loop && state_->appearanceSource) state_->loop->remove(*state_->appearanceSource);
    if (state_->platformBackend) ImGui_ImplGlfw_Shutdown();
    state_->frames.reset();
    state_->renderer.reset();  // its textures, while the context still exists
    glfwDestroyWindow(state_->handle);
}

void Window::resize(ImVec2 size) {
    const float unitScale = surfaceOf(state_->handle).unitScale;
    // Toolkit units become GLFW's window coordinates: at unitScale 1.5, 641 x 300 asks for 962 x
    // 450.
    glfwSetWindowSize(state_->handle, int(std::lround(size.x * unitScale)), int(std::lround(size.y * unitScale)));
    requestFrames(kSettleFrames);
}

void Window::setContent(ElementPtr content) {
    state_->frames->setContent(std::move(content));
    // Read back from the driver, because `content` has been moved from by now.
    state_->access->setContent(state_->frames->content());
    requestFrames(kSettleFrames);
}

void Window::setDark(bool dark) {
    // Detaches the watcher first, so that a later change of the system's appearance does not
    // replace the fixed choice.
    if (state_->appearanceSource) state_->appearanceSource->watch(nullptr);
    state_->appearance.reset();
    Appearance fixed;
    fixed.dark = dark;
    applyAppearance(fixed);
}

void Window::applyAppearance(const Appearance& appearance) {
    state_->frames->setTheme(defaultTheme(appearance));
    requestFrames(kSettleFrames);
}

void Window::setIcon(std::span<const Pixels> sizes) {
    std::vector<GLFWimage> images;
    // Skips images whose bytes do not match their size (32 x 32 needs 4096), since GLFW reads that
    // many without checking. The cast is for GLFWimage's non-const pointer; GLFW copies the pixels
    // before returning.
    for (const Pixels& p : sizes)
        if (p.width > 0 && p.height > 0 && p.rgba.size() == std::size_t(p.width) * std::size_t(p.height) * 4)
            images.push_back(GLFWimage{p.width, p.height, const_cast<unsigned char*>(p.rgba.data())});
    // A count of zero would make GLFW restore the default icon; here the current one stays.
    if (!images.empty()) glfwSetWindowIcon(state_->handle, int(images.size()), images.data());
}

// Keeps the larger count rather than the sum, so a burst of events does not pile up frames: 3
// pending and 2 asked for stays 3.
void Window::requestFrames(int frames) {
    if (state_->pendingFrames < frames) state_->pendingFrames = frames;
}

bool Window::closeRequested() const { return glfwWindowShouldClose(state_->handle); }

bool Window::wantsFrame() const { return state_->pendingFrames > 0; }

}  // namespace toolkit
