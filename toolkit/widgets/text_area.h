// A multi-line, read-only text area: the user can scroll, select and copy its text but not change
// it; the program replaces its whole text.
//
// Supports: lines never wrapped, scroll bars both ways; a minimum height of a number of text rows;
// each line a paragraph of its own (any script or direction); selecting with the mouse by
// grapheme cluster (drag, shift-click, double-click for a line), shown as one or more pieces
// per line where directions mix, copied as the text's own bytes; Ctrl+A (Cmd+A on macOS)
// to select all and Ctrl+C (Cmd+C) to copy; a per-frame cost that follows the visible lines, not
// the text's length: lines are indexed when the text is set (only the new part when the new text
// extends the old one), their widths estimated once each without shaping, and a line shaped
// when it first shows.
// Does not: edit, wrap, show a caret, or take keyboard text input.
#pragma once

#include "toolkit/text/text.h"
#include "toolkit/widgets/element.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace toolkit {

class TextArea : public Element {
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

private:
    std::string_view line(std::size_t i) const;
    // Estimates the width of lines not measured yet, for the widest line, without shaping them.
    void measure(const DrawContext& ctx);
    // Line `i` shaped, on its first use; kept while it is in use, at most kShapedLines of them.
    const text::Layout& shaped(std::size_t i) const;
    Position hit(ImVec2 point, ImVec2 origin, float lineHeight) const;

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
    static constexpr std::size_t kShapedLines = 512;
    mutable std::unordered_map<std::size_t, std::shared_ptr<const text::Layout>> shaped_;
    mutable std::uint64_t shapedGeneration_ = 0;
};

}  // namespace toolkit
