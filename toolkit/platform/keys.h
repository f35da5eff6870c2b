// The platform's keys as the toolkit sees them: key presses for the keyboard focus, and the
// modifiers held, for Dear ImGui.
#pragma once

#include "toolkit/platform/input_queue.h"
#include "toolkit/widgets/focus.h"

namespace toolkit {

// The key press for GLFW key `key` with `action` (press, release, repeat) and modifier bits
// `mods`: Tab, the arrows, Page Up/Down, Home, End, Enter, keypad Enter and Space, and the
// shortcuts select-all and copy (Ctrl+A, Ctrl+C or Ctrl+Insert; Cmd on macOS). False when the key
// is none of them, is released, or is a repeated Enter, Space or shortcut (one press per press,
// as with the mouse).
bool focusKeyFor(int key, int action, int mods, KeyPress& out);

// The modifiers held after GLFW key event (`key`, `action`, `mods`). X11 reports a modifier key's
// own change only with the next event, so the key itself counts here.
Modifiers modifiersAfter(int key, int action, int mods);
// The modifiers of GLFW modifier bits, as a mouse button event carries them.
Modifiers modifiersOf(int mods);

}  // namespace toolkit
