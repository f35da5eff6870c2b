// The renderer's warm-up on macOS: none. The context stays current on the main thread, the only
// one that uses it.
#include "toolkit/platform/renderer_warmup.h"

namespace toolkit {

void RendererWarmUp::start(GLFWwindow*) {}

void RendererWarmUp::finish() {}

}  // namespace toolkit
