// GLFW's key codes and modifier bits turned into the focus's key presses and Dear ImGui's
// modifiers.
#include "toolkit/platform/keys.h"

#include <GLFW/glfw3.h>

namespace toolkit {

namespace {

// The modifier of shortcuts such as copy: Cmd on macOS, Ctrl elsewhere.
#if defined(__APPLE__)
constexpr int kShortcut = GLFW_MOD_SUPER;
#else
constexpr int kShortcut = GLFW_MOD_CONTROL;
#endif

}  // namespace

// A release leaves `out` untouched, but any other event overwrites it even when the answer is
// false, so callers must go by the return value.
bool focusKeyFor(int key, int action, int mods, KeyPress& out) {
    if (action == GLFW_RELEASE) return false;
    const bool shortcut = mods & kShortcut;
    // Shift and the shortcut modifier are recorded for each key, not just those that need them;
    // the switch then replaces the placeholder key.
    out = KeyPress{FocusKey::press, (mods & GLFW_MOD_SHIFT) != 0, shortcut};
    switch (key) {
    case GLFW_KEY_TAB: out.key = out.shift ? FocusKey::previous : FocusKey::next; return true;
    case GLFW_KEY_LEFT: out.key = FocusKey::left; return true;
    case GLFW_KEY_RIGHT: out.key = FocusKey::right; return true;
    case GLFW_KEY_UP: out.key = FocusKey::up; return true;
    case GLFW_KEY_DOWN: out.key = FocusKey::down; return true;
    case GLFW_KEY_PAGE_UP: out.key = FocusKey::pageUp; return true;
    case GLFW_KEY_PAGE_DOWN: out.key = FocusKey::pageDown; return true;
    case GLFW_KEY_HOME: out.key = FocusKey::home; return true;
    case GLFW_KEY_END: out.key = FocusKey::end; return true;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
    case GLFW_KEY_SPACE: out.key = FocusKey::press; return true;
    // Without the shortcut modifier these letters are ordinary typing, so the result is false
    // although the key has been set.
    case GLFW_KEY_A: out.key = FocusKey::selectAll; return shortcut;
    case GLFW_KEY_C: out.key = FocusKey::copy; return shortcut;
    case GLFW_KEY_INSERT: out.key = FocusKey::copy; return shortcut;
    default: return false;
    }
}

// Ctrl and Super are reported as themselves on each platform, unlike kShortcut, which picks one of
// them.
Modifiers modifiersOf(int mods) {
    return Modifiers{(mods & GLFW_MOD_SHIFT) != 0, (mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_ALT) != 0,
                     (mods & GLFW_MOD_SUPER) != 0};
}

// Starts from the event's bits, then lets the key overrule its own modifier: Left Shift pressed
// with `mods` 0 gives shift true, and released with the Shift bit still set gives false.
Modifiers modifiersAfter(int key, int action, int mods) {
    Modifiers m = modifiersOf(mods);
    // A repeat counts as held, like a press.
    const bool down = action != GLFW_RELEASE;
    switch (key) {
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT: m.shift = down; break;
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL: m.ctrl = down; break;
    case GLFW_KEY_LEFT_ALT:
    case GLFW_KEY_RIGHT_ALT: m.alt = down; break;
    case GLFW_KEY_LEFT_SUPER:
    case GLFW_KEY_RIGHT_SUPER: m.super = down; break;
    default: break;
    }
    return m;
}

}  // namespace toolkit
