// The bare window that the start-up, idle and close figures are measured against: GLFW 3.3, an
// 800 x 600 window with an OpenGL 2.1 context, created hidden like the launcher's, cleared and
// swapped once, then shown; after that it only waits for events. It clears again when the X server
// asks it to repaint (an Expose after mapping), since a window that never paints after it is
// mapped shows nothing on screen. It ends with status 0 when its window is closed.
#include <GLFW/glfw3.h>

#include <cstdio>

namespace {

bool needsPaint = false;

void paint(GLFWwindow* window) {
    glClearColor(0.12f, 0.12f, 0.13f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(window);
}

}  // namespace

int main() {
    if (!glfwInit()) {
        std::fputs("reference: cannot initialise GLFW\n", stderr);
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(800, 600, "Reference Window", nullptr, nullptr);
    if (window == nullptr) {
        std::fputs("reference: cannot create the window\n", stderr);
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { needsPaint = true; });

    paint(window);
    glfwShowWindow(window);

    while (!glfwWindowShouldClose(window)) {
        glfwWaitEvents();
        if (needsPaint) {
            needsPaint = false;
            paint(window);
        }
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
