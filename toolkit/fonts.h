// Fonts: the body font found with fontconfig, rasterised by FreeType into an atlas that holds only
// the code points the window's texts use.
//
// Supports: one scalable TTF/OTF/TTC face matched for "sans-serif"; its em size in ImGui
// coordinates, rasterised at the framebuffer's pixel density; printable ASCII and U+FFFD always,
// plus every code point collected from the element tree (up to U+FFFF).
// Does not: merge fallback fonts for scripts the body font lacks, shape text, or hold code points
// above U+FFFF (Dear ImGui here stores glyphs as 16-bit code points).
#pragma once

#include <imgui.h>

#include <bitset>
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
    // Adds every code point of UTF-8 `text` (bytes that do not decode count as U+FFFD).
    void addUtf8(std::string_view text);
    // Whether `codePoint` is in the set.
    bool contains(char32_t codePoint) const;
    // The set as Dear ImGui glyph ranges: inclusive pairs, ended by a 0.
    std::vector<ImWchar> ranges() const;

private:
    std::bitset<0x10000> set_;
};

// The file and face index of the desktop's sans-serif font; nullopt when fontconfig has none.
struct FontFile {
    std::string path;
    int index = 0;
};
std::optional<FontFile> findBodyFont();

// The body font of an atlas, and the glyph ranges it was built from (which must outlive it).
class BodyFont {
public:
    // Clears `atlas` and builds it with the body font at em size `emSize` (ImGui coordinates),
    // rasterised at `emSize * rasterScale` pixels, holding the glyphs of `codePoints` and the
    // always-present ones. Falls back to Dear ImGui's built-in font when no font file is found.
    // Returns false in that case.
    bool build(ImFontAtlas& atlas, const CodePoints& codePoints, float emSize, float rasterScale);

private:
    std::vector<ImWchar> ranges_;
};

}  // namespace toolkit
