// macOS: the window's NSWindow, whose content view carries the accessibility elements.
#include "toolkit/platform/window_access.h"

#define GLFW_EXPOSE_NATIVE_COCOA
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace toolkit {

void* nativeWindow(GLFWwindow* handle) { return (void*)glfwGetCocoaWindow(handle); }

}  // namespace toolkit
