// Text on one line, as widgets measure, draw and hit-test it: the only way the widgets reach
// fonts. Every text is one paragraph of UTF-8 that holds no line feed, shaped and ordered by the
// text engine (engine.h): bidirectional, with each cluster in the face that has it.
//
// Supports:
//  - Paragraph: a text shaped when it is first measured or drawn and kept until the size of text
//    changes, for texts that stay (labels, captions, the lines of a log);
//  - measuring, drawing at a point in a colour (only what the clip rectangle shows), mapping an x
//    offset from the text's left edge to the nearest grapheme boundary and back, and the
//    x-intervals that show a range of bytes (more than one where directions mix);
//  - the size of a passing string and the x of a byte offset in it, shaped on each call;
//  - the height of a line and a cheap width estimate that shapes nothing.
// Every call names its engine: the one the DrawContext carries (the window's or the headless
// screen's), which widgets hand on without looking inside.
// Does not: wrap or break lines.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolkit::text {

class Engine;  // engine.h

// The height of one line of text, in ImGui coordinates.
float lineHeight(const Engine& engine);

// A text shaped once, on first use, by the engine it is measured or drawn with; again when that
// engine's size changes, or another engine asks.
class Paragraph {
public:
    Paragraph();
    explicit Paragraph(std::string text);
    Paragraph(Paragraph&&) noexcept;
    Paragraph& operator=(Paragraph&&) noexcept;
    ~Paragraph();

    const std::string& text() const { return text_; }
    // Whether the text is shaped by `engine` at its current size already.
    bool shaped(const Engine& engine) const;

    // Its size: the width of its glyphs, and a line's height.
    ImVec2 size(Engine& engine) const;
    // Draws it with the top left of its line box at `at`.
    void draw(Engine& engine, ImDrawList& list, ImVec2 at, ImU32 colour) const;
    // The byte offset of the grapheme boundary nearest to `x` (from the left edge).
    std::size_t offsetAt(Engine& engine, float x) const;
    // The x of the caret at byte `offset`.
    float xOf(Engine& engine, std::size_t offset) const;
    // The x-intervals, left to right, that show the bytes [from, to).
    std::vector<std::pair<float, float>> selection(Engine& engine, std::size_t from, std::size_t to) const;

private:
    // Made on first use only, so that texts never shown (rows scrolled out of sight) stay small.
    struct Shaped;
    const Shaped& shape(Engine& engine) const;
    std::string text_;
    mutable std::unique_ptr<Shaped> shaped_;
};

// A paragraph's size and caret x for a passing text, shaped on each call.
ImVec2 measure(Engine& engine, std::string_view text);
float xOf(Engine& engine, std::string_view text, std::size_t offset);

// About the width of `text`, from each code point's own advance, without shaping it.
float estimateWidth(Engine& engine, std::string_view text);

// Builds Dear ImGui's own font into `atlas`: a single glyph, at the size that makes its font size
// the engine's line height (Dear ImGui sizes a few items by it). No text draws with it.
void buildImGuiFont(const Engine& engine, ImFontAtlas& atlas);

}  // namespace toolkit::text
