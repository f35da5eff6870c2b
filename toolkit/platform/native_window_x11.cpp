// X11: the accessibility backend places the window by its position alone; no native handle.
#include "toolkit/platform/window_access.h"

namespace toolkit {

void* nativeWindow(GLFWwindow*) { return nullptr; }

}  // namespace toolkit
