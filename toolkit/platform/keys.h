// The platform's keys as the toolkit sees them: key presses for the keyboard focus, and the
// modifiers held, for Dear ImGui.
#pragma once

#include "toolkit/frame/input_queue.h"
#include "toolkit/widgets/focus.h"

namespace toolkit {

// The key press for GLFW key `key` with `action` (press, release, repeat) and modifier bits
// `mods`: Tab, the arrows, Page Up/Down, Home, End, Enter, keypad Enter and Space, and the
// shortcuts select-all and copy (Ctrl+A, Ctrl+C or Ctrl+Insert; Cmd on macOS). False when the key
// is none of them or is released. A repeat is one more press, as a key held down repeats in
// native toolkits (Enter presses again, Tab moves on); GLFW on X11 also reports a press that
// follows its release within a few milliseconds as a repeat where the server cannot tell them
// apart, so a fast second press must not be lost.
bool focusKeyFor(int key, int action, int mods, KeyPress& out);

// Keeps every key press of a burst, once glfwInit has opened the display. GLFW on X11 drops a
// press that carries the same server time as the last press of the same key (its guard against
// an input method handing a press over twice), and a tool's burst holds many presses within one
// millisecond: each such press is stamped a millisecond after the last one instead. Nothing to do
// on other platforms.
void keepEveryKeyPress();

// The modifiers held after GLFW key event (`key`, `action`, `mods`). X11 reports a modifier key's
// own change only with the next event, so the key itself counts here.
Modifiers modifiersAfter(int key, int action, int mods);
// The modifiers of GLFW modifier bits, as a mouse button event carries them.
Modifiers modifiersOf(int mods);

}  // namespace toolkit
