// macOS has no primary selection: selected text is copied only with Cmd+C.
#include "toolkit/platform/selection.h"

namespace toolkit {

void setPrimarySelection(const std::string&) {}

}  // namespace toolkit
