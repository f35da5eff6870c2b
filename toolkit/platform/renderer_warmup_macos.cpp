// The renderer's warm-up on macOS: none. The context stays current on the main thread, the only
// one that uses it.
#include "toolkit/platform/renderer_warmup.h"

namespace toolkit {

// Remembers the window, as the X11 side does; nothing runs.
void RendererWarmUp::start(GLFWwindow* window) { window_ = window; }

void RendererWarmUp::finish() {}

}  // namespace toolkit
