// Fonts: the body font found with fontconfig and, for what it lacks, the fonts fontconfig prefers
// after it (Cyrillic, Greek, CJK, Hebrew, Arabic, symbols, ...), rasterised by FreeType into one
// atlas that holds only the code points the window's texts use.
//
// Supports: scalable TTF/OTF/TTC faces planned by planFonts() for "sans-serif", merged into one
// Dear ImGui font, each face sized so that all share one em size (in ImGui coordinates),
// rasterised at the framebuffer's pixel density; printable ASCII and the ellipsis always, plus
// every code point collected from the element tree; a replacement box of our own (a hollow
// rectangle as U+FFFD, which is also the font's fallback glyph) drawn once for each code point no
// font has, and once for each code point above U+FFFF.
// Does not: shape text (Arabic joining, Indic reordering), reorder right-to-left text, or hold
// code points above U+FFFF (Dear ImGui here stores glyphs as 16-bit code points).
#pragma once

#include <imgui.h>

#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// A set of Unicode code points below U+10000.
class CodePoints {
public:
    // Adds one code point; those above U+FFFF are ignored.
    void add(char32_t codePoint);
    // Adds every code point of UTF-8 `text` (each ill-formed subpart counts as U+FFFD).
    void addUtf8(std::string_view text);
    // Whether `codePoint` is in the set.
    bool contains(char32_t codePoint) const;
    // The code points in the set, ascending.
    std::vector<char32_t> values() const;

private:
    std::bitset<0x10000> set_;
};

// The code point of the replacement box.
inline constexpr ImWchar kReplacementBox = 0xfffd;

// The body font of an atlas: its faces merged into one ImFont, and the replacement box.
class BodyFont {
public:
    // Clears `atlas` and builds it with the planned faces at em size `emSize` (ImGui
    // coordinates), rasterised at `emSize * rasterScale` pixels, holding the glyphs of
    // `codePoints` and the always-present ones, plus the replacement box. Falls back to Dear
    // ImGui's built-in font (ASCII only, with the box) when no font file is found or the faces
    // will not rasterise; returns false in that case.
    bool build(ImFontAtlas& atlas, const CodePoints& codePoints, float emSize, float rasterScale);
    // The code points (below U+10000) of the last build that no face has: they draw as the box.
    const std::vector<char32_t>& uncovered() const { return uncovered_; }
    // How many font faces the last build merged.
    std::size_t faceCount() const { return faceCount_; }

private:
    std::vector<char32_t> uncovered_;
    std::size_t faceCount_ = 0;
};

}  // namespace toolkit
