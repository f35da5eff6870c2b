// A multi-line, read-only text area: the user can scroll, select and copy its text but not change
// it; the program replaces its whole text.
//
// Supports:
//  - lines never wrapped, scroll bars both ways; a minimum height of a number of text rows;
//  - the mouse: a press takes the keyboard focus; drag to select, shift-click to extend;
//    double-click selects a word (Unicode word boundaries), triple-click a line with its line
//    feed, and a drag after either extends by words or lines;
//  - a caret for reading, shown while the area has the keyboard; the keyboard, once focused (Tab
//    reaches it after the buttons; it shows the focus ring then): the arrows, Page Up/Down and
//    Home/End move the caret by a character, a line, a page (the view with it), to the line's
//    ends or the text's ends (with Ctrl), the view following it, and let the selection go; with
//    Shift they extend the selection from the caret instead; Ctrl+A (Cmd+A on macOS) selects all
//    and Ctrl+C (Cmd+C) copies to the clipboard (a NUL as U+FFFD, which a C string can carry);
//    Enter and Space do nothing;
//  - every selection made with the mouse or the keys offered as the primary selection (X11's
//    middle-click paste), through DrawContext::setPrimarySelection;
//  - each line a paragraph of its own, in any script or direction; a click or drag selects by
//    grapheme cluster, a selection shows as one or more pieces per line where directions mix,
//    and a copy holds the text's own bytes (but NUL);
//  - a per-frame cost that follows the visible lines, not the text's length: lines are indexed
//    when the text is set (only the new part when the new text extends the old one), their widths
//    estimated once each without shaping, and a line shaped when it first shows;
//  - for assistive technologies, read-only multi-line text (access/accessible.h) that can take
//    the focus, with its caret, the user's selection, and notices of the text each change adds or
//    takes away and of each move of the caret.
// Does not: edit, wrap, blink, or take keyboard text input.
#pragma once

#include "toolkit/text/text.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/focus.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

namespace toolkit {

class TextArea : public Element, public access::Text, public Focusable {
public:
    // A position in the text: a line and a byte offset within it.
    struct Position {
        std::size_t line = 0;
        std::size_t column = 0;
        auto operator<=>(const Position&) const = default;
    };

    // Replaces the whole text. The caret goes back to the start and the view scrolls back to it,
    // so it shows the first lines again; a selection that the new text still holds is kept.
    void setText(std::string text);
    // The whole text.
    const std::string& text() const { return text_; }
    // Sets how many text rows the area shows at least (1 by default).
    void setMinVisibleRows(int rows) { minRows_ = rows < 1 ? 1 : rows; }
    // The number of lines: line feeds plus one.
    std::size_t lineCount() const { return lineStarts_.size(); }
    // The selected text; empty without a selection.
    std::string selectedText() const;
    // Selects from `from` to `to` (in either order); the caret goes to `to`.
    void select(Position from, Position to);
    // Where the caret is.
    Position caret() const { return caret_; }
    // The lines drawn in the last frame, [first, last); the view's rectangle then.
    std::size_t firstDrawnLine() const { return firstDrawn_; }
    std::size_t lastDrawnLine() const { return lastDrawn_; }
    const Rect& lastViewRect() const { return lastView_; }

    ImVec2 minSize(const DrawContext& ctx) const override;
    void draw(DrawContext& ctx, const Rect& area) override;
    void collectFocusable(FocusOrder& order) override;
    bool ownsNavigationKeys() const override { return true; }
    bool focusedKey(const KeyPress& key, bool ringShown) override;

    // Keys waiting for the next draw at most; more are dropped (a window not drawn for that long
    // is minimised, and its user is not typing into it).
    static constexpr std::size_t kMaxQueuedKeys = 4096;

    access::Text* accessTextPart() override { return this; }
    std::string_view accessText() const override { return text_; }
    const access::CharIndex& accessChars() const override { return chars_; }
    std::size_t accessCaret() const override;
    std::optional<std::pair<std::size_t, std::size_t>> accessSelection() const override;
    bool accessSelect(std::size_t start, std::size_t end) override;
    bool accessUnselect() override;

protected:
    access::Role accessKind() const override { return access::Role::text; }
    access::States accessKindStates() const override {
        return access::multiLine | access::readOnly | access::selectableText | access::focusable;
    }

private:
    std::string_view line(std::size_t i) const;
    // The position of byte `offset` of the text.
    Position positionOf(std::size_t offset) const;
    // Estimates the width of lines not measured yet, for the widest line, without shaping them.
    void measure(const DrawContext& ctx);
    // Line `i` as a paragraph (shaped when first measured or drawn), made on its first use and
    // kept while it is in use, at most kShapedLines of them.
    const text::Paragraph& paragraph(std::size_t i) const;
    Position hit(text::Engine& engine, ImVec2 point, ImVec2 origin, float lineHeight) const;
    float columnX(text::Engine& engine, std::size_t line, std::size_t column) const;

    // The mouse over the view: a press (counting double and triple clicks) and a drag.
    void press(text::Engine& engine, Position at, float x);
    void dragTo(text::Engine& engine, Position at, float x);
    // The word (or run of spaces, or mark) under `at`, `x` being the pointer's offset from the
    // line's origin; the line with its line feed.
    std::pair<Position, Position> wordAt(text::Engine& engine, Position at, float x) const;
    std::pair<Position, Position> lineAt(Position at) const;
    // Handles the keys queued since the last draw, inside the view's child window, whose first
    // line's top left is at `origin` and whose scroll range holds `room` lines.
    void takeKeys(text::Engine& engine, const Rect& view, ImVec2 origin, float lineHeight, std::size_t room);
    // The lines the scroll range holds: all but the empty line after a final line feed, which
    // takes room only while the caret is on it (Ctrl+End goes there), so the view can show it.
    std::size_t roomLines() const;
    // Moves the caret `lines` lines, keeping its x; one character left or right.
    void caretLines(text::Engine& engine, std::ptrdiff_t lines);
    void caretCharacter(bool forward);
    // Offers the selection as the primary selection when it changed since last offered.
    void offerSelection(const DrawContext& ctx);

    std::string text_;
    std::vector<std::size_t> lineStarts_{0};
    int minRows_ = 1;
    std::size_t measured_ = 0;
    float widest_ = 0;
    std::uint64_t measuredGeneration_ = ~std::uint64_t{0};
    static constexpr std::size_t kShapedLines = 512;
    mutable std::unordered_map<std::size_t, text::Paragraph> paragraphs_;
    // The selection runs from anchor_ to end_, its moving end (none when they are equal). The
    // caret stands at end_ after the user selects; a change of text takes it back to the start.
    Position anchor_;
    Position end_;
    Position caret_;
    std::size_t firstDrawn_ = 0;
    std::size_t lastDrawn_ = 0;
    Rect lastView_{};
    bool revealStart_ = false;
    access::CharIndex chars_;

    std::deque<KeyPress> keys_;
    float caretX_ = -1;           // the x that Up/Down and the page keys keep; below 0: the caret's own
    int clicks_ = 0;              // 1, 2 or 3: the press selects characters, words or lines
    double lastPressTime_ = -1e9;
    ImVec2 lastPressPos_{0, 0};
    Position unitFrom_, unitTo_;  // the word or line a double or triple click selected
    Position offeredAnchor_, offeredEnd_;  // the selection last offered as primary
};

}  // namespace toolkit
