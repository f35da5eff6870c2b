// Keyboard focus over the focusable elements of a tree (buttons, the text area), in reading order.
//
// Supports: Tab and Shift+Tab to the next and previous element over everything focusable (Tab
// from nothing focuses the first, Shift+Tab the last; both wrap); among the buttons of the rows,
// Left and Right to the previous and next button, Up and Down to the button in the same column of
// the row above or below, none of them wrapping (the first button stays on Left, the last on
// Right, the first row on Up and the last row on Down); Page Up and Page Down a page of rows (the
// height of the list's view) up or down and Home and End to the first or last row, keeping the
// column; Enter, keypad Enter or Space pressing the focused button once per key press (not on key
// repeat), exactly as a click does, whether the keyboard or a click gave it the focus; elements
// that take the navigation keys themselves (the text area scrolls and selects with them); a focus
// ring shown once the keyboard has moved the focus (a mouse press moves the focus silently, and a
// press on nothing focusable clears it); asking the list that holds the focused element to scroll
// it into view; the first letters of a row's name, typed in any case, moving the focus to that
// row in the same column (type to find). Keys and typed text are queued as the platform delivers
// them (platform/keys.h maps its keys, frame/input_queue.h keeps them in order with the mouse),
// so presses that arrive together are each handled.
// A list whose rows can count their focusable elements before those exist (rows made when first
// shown) enters the order as one span: moving the focus costs what the rows it passes cost, and
// only the focused row is made, so a list of 100,000 rows is collected in a walk over its rows
// that makes none of them.
// Does not: focus labels or images, or trap the focus.
// Holds plain pointers to the elements only while the tree is unchanged: after any container
// gains or loses children it collects them again, and the focus goes back to nothing. A row that
// makes its own children when first shown does not count as a change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

class Element;
class VBox;

// What a key asks of the focus, or of the focused element.
enum class FocusKey {
    next, previous,              // Tab, Shift+Tab
    left, right, up, down,       // the arrows
    pageUp, pageDown, home, end,
    press,                       // Enter, keypad Enter, Space
    selectAll, copy,             // the shortcuts Ctrl+A and Ctrl+C (Cmd on macOS)
};

// A key with the modifiers held: Shift, and the platform's shortcut modifier (Ctrl; Cmd on macOS).
struct KeyPress {
    FocusKey key;
    bool shift = false;
    bool shortcut = false;
    bool operator==(const KeyPress&) const = default;
};

// An element that can hold the keyboard focus.
class Focusable {
public:
    virtual ~Focusable() = default;
    // Whether the arrows, Page Up/Down and Home/End are the element's own; when not, they move
    // the focus among the elements that do not own them (the buttons of the rows).
    virtual bool ownsNavigationKeys() const { return false; }
    // `key` while the element has the focus; `ringShown` says whether the user can see that it
    // has. Returns whether the element took the key; a key it leaves moves the focus.
    virtual bool focusedKey(const KeyPress& key, bool ringShown) = 0;

private:
    friend class FocusOrder;
    friend class Focus;
    // Where the element was last collected in a focus order, so a press finds its entry at once.
    std::size_t focusSlot_ = ~std::size_t{0};
};

// A row of a list that knows how many focusable elements it has without making them (a row whose
// children are made when first shown). Its focusables are moved among by the navigation keys
// (buttons); a list whose rows all answer the same count enters the focus order as one span.
class FocusRow {
public:
    // How many focusable elements the row has, left to right; makes nothing.
    virtual std::size_t focusableCount() const = 0;
    // Its focusable element in `column` (below focusableCount()), made now if it was not yet.
    virtual Focusable& focusableAt(std::size_t column) = 0;
    // The column of `element` in this row; -1 when it is not one of the row's.
    virtual std::ptrdiff_t focusColumnOf(const Focusable& element) const = 0;
    // The row's name as it shows it, which typing the name's first letters finds; empty: typing
    // finds no row here. Makes nothing.
    virtual std::string_view findName() const { return {}; }

protected:
    ~FocusRow() = default;
};

// The focusable elements of a tree, collected in reading order by Element::collectFocusable.
class FocusOrder {
public:
    // Appends `element` to the current line.
    void add(Focusable& element);
    // Ends the current line (a row); the next element starts a new one.
    void endLine();
    // Elements collected from now on are in child `child` of list `box`, for scrolling.
    void enterChild(const VBox& box, std::size_t child);
    // Where elements are collected now (the list and child entered last), to go back to it.
    struct Place {
        const VBox* box;
        std::size_t child;
    };
    Place place() const { return Place{box_, child_}; }
    // Ends the line and collects from now on at `place`, as when a list is left.
    void leave(Place place);
    // Appends the rows of list `box`, `rows` of them with `perRow` focusables each (FocusRow),
    // each row a line, without making them.
    void addRows(const VBox& box, std::size_t rows, std::size_t perRow);

private:
    friend class Focus;
    // Where an element is in the order.
    struct Spot {
        std::size_t line;
        std::size_t column;
        const VBox* box;
        std::size_t child;
        bool grid;  // moved among by the navigation keys (it does not own them)
    };
    // A run of the order: one element, or the rows of a list (`rows` of `perRow` each).
    struct Span {
        std::size_t first;      // the order's index of its first element
        Focusable* element;     // the one element; nullptr for a list's rows
        Spot spot;              // the element's spot; for rows, the first row's
        std::size_t rows;
        std::size_t perRow;
        std::size_t size() const { return element ? 1 : rows * perRow; }
    };
    void append(const Span& span);
    std::vector<Span> spans_;
    std::size_t size_ = 0;      // elements in all spans
    std::size_t line_ = 0;
    bool lineOpen_ = false;
    const VBox* box_ = nullptr;
    std::size_t child_ = 0;
};

class Focus {
public:
    // Collects the focusable elements of `root` (nullptr: none); the focus goes back to nothing.
    void reset(Element* root);
    // Queues a key.
    void key(KeyPress key);
    void key(FocusKey key) { this->key(KeyPress{key}); }
    // Queues a typed character (text input, as the platform composes it from keys) that arrived at
    // `time` seconds on a clock that does not go back. With the focus on a row's element, or on
    // nothing, typed characters find a row by the start of its name (see typedCharacter()).
    void typed(char32_t character, double time);
    // How long a pause ends the prefix being typed, in seconds.
    static constexpr double kTypingPause = 1.0;
    // Handles the queued keys: moves the focus, or hands them to the focused element. Returns
    // whether anything happened.
    bool apply();

    // Starts a frame's mouse bookkeeping (see pressedElsewhere).
    void beginFrame() { claimed_ = false; }
    // A mouse press on `element`: it takes the focus, without a ring.
    void pressedOn(const Focusable& element);
    // Whether an element took the focus with a press in this frame.
    bool claimedThisFrame() const { return claimed_; }
    // A mouse press that landed on nothing focusable: nothing has the focus any more.
    void clear();

    // Whether `element` has the focus and the ring is shown.
    bool ringOn(const Focusable& element);
    // Whether `element` has the focus, ring or not.
    bool has(const Focusable& element);
    // Whether `box` must scroll its child `child` into view; clears the request when it does.
    bool takeScroll(const VBox& box, std::size_t& child);
    // The focused element; nullptr when none is.
    Focusable* focused();

private:
    using Spot = FocusOrder::Spot;
    // A queued key, or a typed character (character above 0).
    struct Input {
        KeyPress key;
        char32_t character;
        double time;
    };
    void move(const KeyPress& key);
    // Type to find: `character` extends the prefix typed within kTypingPause of each other (else
    // starts a new one), and the focus moves to the same column of the first row, from the focused
    // one on, whose name starts with the prefix under simple case folding (from the next row when
    // the prefix is one letter, or one letter typed again and again: it moves on among the rows
    // that start with it); round the list's end; from nothing, the first column from the first
    // row. No match leaves the focus. Space and controls are keys, not text: they do nothing here.
    void typedCharacter(char32_t character, double time);
    // The span holding element `i` of the order, and the element's spot and the element itself
    // (a row is made when its element is asked for).
    const FocusOrder::Span& spanOf(std::size_t i) const;
    Spot spot(std::size_t i) const;
    Focusable* element(std::size_t i) const;
    // The order's index of `element`; -1 when it is not in the order.
    std::ptrdiff_t find(const Focusable& element) const;
    // From element `i`, the nearest grid element on another line, forward or backward; -1: none.
    std::ptrdiff_t otherLine(std::size_t i, bool forward) const;
    // The grid element of the line holding element `i` in `column`, or that line's last grid
    // element when it is shorter.
    std::size_t onLine(std::size_t i, std::size_t column) const;
    // The first and last grid elements of the order; -1: none.
    std::ptrdiff_t firstGrid() const;
    std::ptrdiff_t lastGrid() const;
    // Collects the elements again when the tree has changed since (the root's structureVersion()).
    void refresh();

    Element* root_ = nullptr;
    std::uint64_t version_ = 0;
    std::vector<FocusOrder::Span> spans_;
    std::size_t size_ = 0;
    std::deque<Input> queue_;
    std::ptrdiff_t index_ = -1;
    bool ring_ = false;
    bool scroll_ = false;
    bool claimed_ = false;
    std::u32string prefix_;                // typed so far, folded
    double lastTyped_ = 0;                 // when the last character of prefix_ came
    bool prefixFailed_ = false;            // no row starts with prefix_: a longer one cannot match
    bool oneLetter_ = true;                // every character of the run so far was prefix_[0]
    static constexpr std::size_t kMaxPrefix = 256;  // code points of prefix_ at most
};

}  // namespace toolkit
