// Which font files to merge into one glyph atlas so that every code point a window draws has a
// real glyph: the main font for what it covers, then fonts that fontconfig finds for the rest.
//
// Supports: any fontconfig family pattern ("sans-serif", "DejaVu Sans", "Noto Sans:bold"); font
// collections (a face index per file); thousands of distinct code points with one font sort.
// Only scalable, monochrome TrueType/CFF faces are chosen, so a FreeType or stb_truetype atlas can
// load each of them at any pixel size.
// Does not: shape text (Arabic joining, Indic reordering), choose fonts per language, or place
// code points above U+FFFF (the 16-bit glyph codes of the atlas cannot hold them): those, and the
// code points no installed font covers, are returned as uncovered.
//
// Use with Dear ImGui (the range arrays must outlive the atlas build):
//
//   std::vector<char32_t> wanted = {0xFFFD};                    // plus U+0020..U+007E, say
//   for (const std::string& text : texts) addCodePoints(text, wanted);
//   FontPlan plan = planFonts(wanted, "sans-serif");
//   std::vector<std::vector<uint16_t>> ranges;                  // keep alive until Build()
//   for (std::size_t i = 0; i < plan.faces.size(); ++i) {
//       ranges.push_back(glyphRanges(plan.faces[i].codePoints));
//       ImFontConfig cfg;
//       cfg.FontNo = plan.faces[i].index;
//       cfg.MergeMode = i > 0;                                  // one ImFont for all faces
//       atlas->AddFontFromFileTTF(plan.faces[i].file.c_str(), pixelSize, &cfg,
//                                 reinterpret_cast<const ImWchar*>(ranges.back().data()));
//   }
//
// Replacement box: ImGui draws every code point missing from the atlas (and decodes every one
// above U+FFFF to U+FFFD) as the font's FallbackChar, which is U+FFFD when the atlas holds it. So
// ask for U+FFFD too; to draw it as a box whatever the fonts hold, leave U+FFFD out of the ranges
// and add it with ImFontAtlas::AddCustomRectFontGlyph, paint a hollow rectangle into that rect
// after Build(), and set the font's FallbackChar to U+FFFD.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// One font face to load, and the code points it is to supply.
struct FontFace {
    std::string file;                  // path of the font file
    int index = 0;                     // face index within the file (collections such as .ttc)
    std::vector<char32_t> codePoints;  // ascending; each one has a glyph in this face
};

// The faces to merge, in order, and what none of them can draw.
struct FontPlan {
    std::vector<FontFace> faces;       // faces[0] is the main font (its list may be empty); each
                                       // file and index appears once; empty if no font was found
    std::vector<char32_t> uncovered;   // ascending: no usable font has them, or above U+FFFF
};

// Plans the faces for `codePoints` (any order; duplicates and U+0000 ignored) with `family` as the
// main font. Each code point goes to the first face, in fontconfig's order of preference for
// `family`, that has it.
FontPlan planFonts(std::span<const char32_t> codePoints, std::string_view family);

// Appends the code points of UTF-8 `text` to `codePoints` (unsorted, repeats kept: planFonts
// sorts them); each ill-formed subpart counts as U+FFFD.
void addCodePoints(std::string_view text, std::vector<char32_t>& codePoints);

// Ascending code points as inclusive ranges of 16-bit glyph codes: first, last, first, last, ...,
// then 0, the layout of ImFontConfig::GlyphRanges. Code points above U+FFFF and U+0000 are left out.
std::vector<std::uint16_t> glyphRanges(std::span<const char32_t> codePoints);

}  // namespace toolkit
