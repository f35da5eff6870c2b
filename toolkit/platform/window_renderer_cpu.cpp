// The window drawn on the CPU and shown with the X11 presenter: no client API, so no OpenGL is
// loaded at all.
#include "toolkit/platform/window_renderer.h"

#include "toolkit/platform/x11_renderer.h"

#include <GLFW/glfw3.h>

namespace toolkit {

void windowRendererHints() { glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API); }

const char* windowRendererNeeds() { return ""; }

std::unique_ptr<Renderer> makeWindowRenderer(GLFWwindow* window) { return std::make_unique<X11Renderer>(window); }

}  // namespace toolkit
