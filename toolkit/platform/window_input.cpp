// The window's GLFW callbacks: mouse, keys, typed text, focus and pointer crossings into the one
// ordered input queue (frame/input_queue.h), stamped as they are dispatched, and every event a few
// frames.
#include "toolkit/platform/keys.h"
#include "toolkit/platform/window_state.h"

#include <GLFW/glfw3.h>

namespace toolkit {

void Window::installCallbacks(GLFWwindow* handle) {
    // The window of `w`, its queue, and the few frames every event asks for.
    static constexpr auto window = [](GLFWwindow* w) -> Window& { return *static_cast<Window*>(glfwGetWindowUserPointer(w)); };
    static constexpr auto input = [](GLFWwindow* w) -> InputQueue& { return window(w).state_->frames->input(); };
    static constexpr auto wake = [](GLFWwindow* w) { window(w).requestFrames(kSettleFrames); };

    // Mouse, keys and the window's keyboard focus go into the one ordered queue; Dear ImGui's
    // backend installs no callbacks of its own, so nothing reaches Dear ImGui out of that order.
    glfwSetMouseButtonCallback(handle, [](GLFWwindow* w, int button, int action, int mods) {
        input(w).button(button, action == GLFW_PRESS, modifiersOf(mods), glfwGetTime());
        wake(w);
    });
    glfwSetScrollCallback(handle, [](GLFWwindow* w, double x, double y) {
        input(w).wheel(ImVec2(float(x), float(y)), glfwGetTime());
        wake(w);
    });
    glfwSetKeyCallback(handle, [](GLFWwindow* w, int key, int, int action, int mods) {
        const double now = glfwGetTime();
        input(w).modifiers(modifiersAfter(key, action, mods), now);
        KeyPress press{FocusKey::press};
        if (focusKeyFor(key, action, mods, press)) input(w).key(press, now);
        wake(w);
    });
    glfwSetCharCallback(handle, [](GLFWwindow* w, unsigned int codepoint) {
        input(w).typed(char32_t(codepoint), glfwGetTime());
        wake(w);
    });
    glfwSetCursorEnterCallback(handle, [](GLFWwindow* w, int entered) {
        if (entered == GLFW_TRUE) {  // where it came in, should no move follow
            double x = 0, y = 0;
            glfwGetCursorPos(w, &x, &y);
            input(w).moved(ImVec2(float(x), float(y)), glfwGetTime());
        }
        input(w).entered(entered == GLFW_TRUE, glfwGetTime());
        wake(w);
    });
    glfwSetWindowFocusCallback(handle, [](GLFWwindow* w, int focused) {
        input(w).focused(focused == GLFW_TRUE, glfwGetTime());
        window(w).state_->access->activated(focused == GLFW_TRUE);
        wake(w);
    });
    glfwSetCursorPosCallback(handle, [](GLFWwindow* w, double x, double y) {
        input(w).moved(ImVec2(float(x), float(y)), glfwGetTime());
        wake(w);
    });
    // Changes of size, scale or exposure only draw again.
    glfwSetWindowSizeCallback(handle, [](GLFWwindow* w, int, int) { wake(w); });
    glfwSetFramebufferSizeCallback(handle, [](GLFWwindow* w, int, int) { wake(w); });
    glfwSetWindowContentScaleCallback(handle, [](GLFWwindow* w, float, float) { wake(w); });
    glfwSetWindowRefreshCallback(handle, [](GLFWwindow* w) {
        window(w).state_->renderer->exposed();
        wake(w);
    });
}

}  // namespace toolkit
