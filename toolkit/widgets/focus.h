// Keyboard focus over the buttons of an element tree, in reading order.
//
// Supports: Tab and Shift+Tab to the next and previous button over all rows (Tab from nothing
// focuses the first button, Shift+Tab the last); Left and Right likewise; Up and Down to the
// button in the same place of the row above or below; Enter, keypad Enter or Space pressing the
// focused button once per key press (not on key repeat), exactly as a click does; a focus ring
// shown once the keyboard has moved the focus (a mouse press moves the focus silently); asking
// the list that holds the focused button to scroll it into view. Keys are queued as the platform
// delivers them (platform/keys.h maps its keys), so presses that arrive together are each handled.
// Does not: focus labels, images or the text area, or trap the focus (it wraps at both ends).
// Holds plain pointers to the buttons only while the tree is unchanged: after any container
// gains or loses children it collects them again, and the focus goes back to nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace toolkit {

class Button;
class Element;
class VBox;

// What a key asks of the focus.
enum class FocusKey { next, previous, left, right, up, down, press };

// The focusable buttons of a tree, collected in reading order by Element::collectFocusable.
class FocusOrder {
public:
    // Appends `button` to the current line.
    void add(Button& button);
    // Ends the current line (a row); the next button starts a new one.
    void endLine();
    // Buttons collected from now on are in child `child` of list `box`, for scrolling.
    void enterChild(const VBox& box, std::size_t child);

private:
    friend class Focus;
    struct Entry {
        Button* button;
        std::size_t line;
        std::size_t column;
        const VBox* box;
        std::size_t child;
    };
    std::vector<Entry> entries_;
    std::size_t line_ = 0;
    bool lineOpen_ = false;
    const VBox* box_ = nullptr;
    std::size_t child_ = 0;
};

class Focus {
public:
    // Collects the buttons of `root` (nullptr: none); the focus goes back to nothing.
    void reset(Element* root);
    // Queues a key.
    void key(FocusKey key);
    // Handles the queued keys: moves the focus, presses the focused button. Returns whether
    // anything happened.
    bool apply();
    // A mouse press on `button`: it takes the focus, without a ring.
    void clicked(const Button& button);

    // Whether `button` has the focus and the ring is shown.
    bool ringOn(const Button& button);
    // Whether `box` must scroll its child `child` into view; clears the request when it does.
    bool takeScroll(const VBox& box, std::size_t& child);
    // The focused button; nullptr when none is.
    Button* current();

private:
    void move(FocusKey key);
    // Collects the buttons again when the tree has changed since (structureVersion()).
    void refresh();

    Element* root_ = nullptr;
    std::uint64_t version_ = 0;
    std::vector<FocusOrder::Entry> entries_;
    std::deque<FocusKey> queue_;
    std::ptrdiff_t index_ = -1;
    bool ring_ = false;
    bool scroll_ = false;
};

}  // namespace toolkit
