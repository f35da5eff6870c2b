#include "toolkit/platform/keys.h"

#include <GLFW/glfw3.h>

namespace toolkit {

bool focusKeyFor(int key, int action, int mods, FocusKey& out) {
    if (action == GLFW_RELEASE) return false;
    switch (key) {
    case GLFW_KEY_TAB: out = mods & GLFW_MOD_SHIFT ? FocusKey::previous : FocusKey::next; return true;
    case GLFW_KEY_LEFT: out = FocusKey::left; return true;
    case GLFW_KEY_RIGHT: out = FocusKey::right; return true;
    case GLFW_KEY_UP: out = FocusKey::up; return true;
    case GLFW_KEY_DOWN: out = FocusKey::down; return true;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
    case GLFW_KEY_SPACE:
        if (action == GLFW_REPEAT) return false;
        out = FocusKey::press;
        return true;
    default: return false;
    }
}

}  // namespace toolkit
