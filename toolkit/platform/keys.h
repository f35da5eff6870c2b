// The platform's keys as the toolkit's keyboard focus sees them.
#pragma once

#include "toolkit/widgets/focus.h"

namespace toolkit {

// The focus key for GLFW key `key` with `action` (press, release, repeat) and modifier bits
// `mods`; false when the key is not one of them, is released, or is a repeated Enter or Space
// (one press per press, as with the mouse).
bool focusKeyFor(int key, int action, int mods, FocusKey& out);

}  // namespace toolkit
