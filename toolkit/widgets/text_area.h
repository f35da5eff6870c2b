// A multi-line, read-only text area: the user can scroll, select and copy its text but not change
// it; the program replaces its whole text.
//
// Supports: lines never wrapped, scroll bars both ways; a minimum height of a number of text rows;
// selecting with the mouse (drag, shift-click, double-click for a line), Ctrl+A (Cmd+A on macOS)
// to select all and Ctrl+C (Cmd+C) to copy; a per-frame cost that follows the visible lines, not
// the text's length: lines are indexed when the text is set (only the new part when the new text
// extends the old one) and measured once each; for assistive technologies, read-only multi-line
// text (access/accessible.h) with its caret at the start, the user's selection, and notices of
// the text each change adds or takes away.
// Does not: edit, wrap, show a caret, or take keyboard text input.
#pragma once

#include "toolkit/widgets/element.h"

#include <cstddef>
#include <string>
#include <vector>

namespace toolkit {

class TextArea : public Element, public access::Text {
public:
    // A position in the text: a line and a byte offset within it.
    struct Position {
        std::size_t line = 0;
        std::size_t column = 0;
        auto operator<=>(const Position&) const = default;
    };

    // Replaces the whole text. The caret stays at the start and the view scrolls back to it, so
    // it shows the first lines again; a selection that the new text still holds is kept.
    void setText(std::string text);
    // The whole text.
    const std::string& text() const { return text_; }
    // Sets how many text rows the area shows at least (1 by default).
    void setMinVisibleRows(int rows) { minRows_ = rows < 1 ? 1 : rows; }
    // The number of lines: line feeds plus one.
    std::size_t lineCount() const { return lineStarts_.size(); }
    // The selected text; empty without a selection.
    std::string selectedText() const;
    // Selects from `from` to `to` (in either order).
    void select(Position from, Position to);
    // The lines drawn in the last frame, [first, last); the view's rectangle then.
    std::size_t firstDrawnLine() const { return firstDrawn_; }
    std::size_t lastDrawnLine() const { return lastDrawn_; }
    const Rect& lastViewRect() const { return lastView_; }

    ImVec2 minSize(const DrawContext& ctx) const override;
    void draw(DrawContext& ctx, const Rect& area) override;

    access::Text* accessTextPart() override { return this; }
    std::string_view accessText() const override { return text_; }
    const access::CharIndex& accessChars() const override { return chars_; }
    std::optional<std::pair<std::size_t, std::size_t>> accessSelection() const override;
    bool accessSelect(std::size_t start, std::size_t end) override;
    bool accessUnselect() override;

protected:
    access::Role accessKind() const override { return access::Role::text; }
    access::States accessKindStates() const override {
        return access::multiLine | access::readOnly | access::selectableText;
    }

private:
    std::string_view line(std::size_t i) const;
    // The position of byte `offset` of the text.
    Position positionOf(std::size_t offset) const;
    // Measures lines not measured yet, for the widest line.
    void measure(const DrawContext& ctx);
    Position hit(ImVec2 point, ImVec2 origin, float lineHeight) const;
    float columnX(std::size_t line, std::size_t column) const;

    std::string text_;
    std::vector<std::size_t> lineStarts_{0};
    int minRows_ = 1;
    std::size_t measured_ = 0;
    float widest_ = 0;
    std::uint64_t measuredGeneration_ = ~std::uint64_t{0};
    Position anchor_;
    Position caret_;
    std::size_t firstDrawn_ = 0;
    std::size_t lastDrawn_ = 0;
    Rect lastView_{};
    bool revealStart_ = false;
    access::CharIndex chars_;
};

}  // namespace toolkit
