// Text on one line, as widgets measure, draw and hit-test it: the only way the widgets reach
// fonts. Every call works on one paragraph of UTF-8 that holds no line feed.
//
// Supports: measuring a text's size, drawing it at a point in a colour, mapping an x offset from
// the text's origin to the nearest boundary between characters and back; the height of a line.
// Uses the fonts of the current Dear ImGui context (fonts.h builds them).
// Does not: wrap, break lines, or keep state of its own between calls.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string_view>

namespace toolkit::text {

// The height of one line of text, in ImGui coordinates.
float lineHeight();

// The size of `text` on one line: its advance width and the line's height.
ImVec2 measure(std::string_view text);

// Draws `text` with the top left of its line box at `at`.
void draw(ImDrawList& list, ImVec2 at, ImU32 colour, std::string_view text);

// The byte offset of the boundary between characters nearest to `x` (measured from the text's
// origin): 0 left of the text, text.size() right of it.
std::size_t offsetAt(std::string_view text, float x);

// The x (from the text's origin) of the boundary at byte `offset` (a boundary offsetAt gives).
float xOf(std::string_view text, std::size_t offset);

}  // namespace toolkit::text
