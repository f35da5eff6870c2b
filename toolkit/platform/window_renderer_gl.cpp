// The window drawn with OpenGL 2.1 (gl_renderer.h).
#include "toolkit/platform/window_renderer.h"

#include "toolkit/platform/gl_renderer.h"

#include <GLFW/glfw3.h>

namespace toolkit {

void windowRendererHints() {
    // Major and minor together set a minimum: GLFW fails window creation below 2.1, but may give a
    // later, compatible context.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
}

// Keep this in step with the version hinted above.
const char* windowRendererNeeds() { return "OpenGL 2.1"; }

std::unique_ptr<Renderer> makeWindowRenderer(GLFWwindow* window) { return std::make_unique<GlRenderer>(window); }

}  // namespace toolkit
