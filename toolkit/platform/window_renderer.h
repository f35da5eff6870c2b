// What draws the window: the GLFW hints its window is made with, and the renderer made for it.
// Chosen when the program is linked, one source each: the CPU with the X11 presenter
// (window_renderer_cpu.cpp, target toolkit_window_cpu) on Linux, OpenGL 2.1
// (window_renderer_gl.cpp, target toolkit_window_gl) on macOS and for the tests that run the
// OpenGL side on Linux.
#pragma once

#include "toolkit/frame/renderer.h"

#include <memory>

struct GLFWwindow;

namespace toolkit {

// Sets the window hints the renderer needs, after GLFW's defaults.
void windowRendererHints();
// What the window needs besides a display, named in the error when it cannot be made; empty
// when nothing.
const char* windowRendererNeeds();
// The renderer for `window`, made with those hints.
std::unique_ptr<Renderer> makeWindowRenderer(GLFWwindow* window);

}  // namespace toolkit
