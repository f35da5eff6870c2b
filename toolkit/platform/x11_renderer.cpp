// The window's renderer on X11: the CPU renderer's frames shown through the X11 presenter.
#include "toolkit/platform/x11_renderer.h"

// GLFW's X11 accessors, declared here rather than through glfw3native.h, which would also pull in
// the headers of X extensions we do not use.
extern "C" struct _XDisplay* glfwGetX11Display(void);
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace toolkit {

X11Renderer::X11Renderer(GLFWwindow* window) : presenter_(glfwGetX11Display(), glfwGetX11Window(window)) {}

CpuImage* X11Renderer::target(int width, int height) {
    CpuImage* image = presenter_.image(width, height);
    drawn_ = image != nullptr;
    return image;
}

void X11Renderer::present() {
    if (drawn_) presenter_.present();
    drawn_ = false;
}

}  // namespace toolkit
