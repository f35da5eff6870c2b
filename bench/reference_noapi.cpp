// The floor for a window drawn on the CPU: GLFW 3.3, an 800 x 600 window made without a client
// API, hidden like the launcher's, shown, and one image of its size put with XPutImage once it is
// mapped and again whenever the X server asks for a repaint (an Expose); after that it only waits
// for events. It ends with status 0 when its window is closed.
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace {

bool needsPaint = false;

}  // namespace

int main() {
    if (!glfwInit()) {
        std::fputs("reference_noapi: cannot initialise GLFW\n", stderr);
        return 1;
    }
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(800, 600, "Reference Window", nullptr, nullptr);
    if (window == nullptr) {
        std::fputs("reference_noapi: cannot create the window\n", stderr);
        glfwTerminate();
        return 1;
    }
    glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { needsPaint = true; });
    Display* display = glfwGetX11Display();
    const Window xwindow = glfwGetX11Window(window);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, xwindow, &attributes);
    // The bare window's grey, as 32-bit pixels of a 24-bit TrueColor visual.
    std::vector<std::uint32_t> pixels(800 * 600, 0xff1f1f21u);
    XImage* image = XCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), 800, 600, 32, 800 * 4);
    GC gc = XCreateGC(display, xwindow, 0, nullptr);
    auto paint = [&] {
        XPutImage(display, xwindow, gc, image, 0, 0, 0, 0, 800, 600);
        XFlush(display);
    };

    glfwShowWindow(window);
    paint();
    while (!glfwWindowShouldClose(window)) {
        glfwWaitEvents();
        if (needsPaint) {
            needsPaint = false;
            paint();
        }
    }
    image->data = nullptr;  // the pixels are the vector's
    XDestroyImage(image);
    XFreeGC(display, gc);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
