// macOS: AppKit hands over every key press as it came; nothing to keep.
#include "toolkit/platform/keys.h"

namespace toolkit {

void keepEveryKeyPress() {}

}  // namespace toolkit
