// The X11 primary selection through GLFW, which owns PRIMARY and answers other programs' requests
// for it while it processes events.
#include "toolkit/platform/selection.h"

#include "base/utf8.h"

// GLFW's X11 accessor, declared here rather than through glfw3native.h, which would also pull in
// the headers of X extensions we do not use.
extern "C" void glfwSetX11SelectionString(const char* string);

namespace toolkit {

// GLFW takes a C string: a NUL would cut the selection short, so it goes as U+FFFD.
void setPrimarySelection(const std::string& text) { glfwSetX11SelectionString(base::withoutNul(text).c_str()); }

}  // namespace toolkit
