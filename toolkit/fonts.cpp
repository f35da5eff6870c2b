/*
 * Gathers the code points that texts use, asks fontconfig for the desktop's sans-serif face, and
 * has Dear ImGui's FreeType builder rasterise just those glyphs. BodyFont::build() ties the steps
 * together: it turns the set into glyph ranges, finds the face, measures it to convert em size to
 * line height, then fills the atlas. When no face is found, measured or rasterised, the built-in
 * font takes its place and build() returns false. The font lookup and the measuring each open and
 * release their own library state, so nothing is kept between builds except the ranges.
 */
#include "toolkit/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>
#include <imgui_internal.h>

namespace toolkit {

void CodePoints::add(char32_t codePoint) {
    // Zero is refused because it ends a glyph range list; the upper bound keeps bitset::set() from
    // throwing.
    if (codePoint > 0 && codePoint < set_.size()) set_.set(codePoint);
}

void CodePoints::addUtf8(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, p, end);
        // A step of zero bytes would loop forever.
        if (n <= 0) break;
        add(c);
        p += n;
    }
}

bool CodePoints::contains(char32_t codePoint) const {
    return codePoint < set_.size() && set_.test(codePoint);
}

std::vector<ImWchar> CodePoints::ranges() const {
    // Works on a copy, so contains() does not report the code points added below unless a text
    // used them.
    CodePoints all = *this;
    for (char32_t c = 0x20; c < 0x7f; ++c) all.add(c);
    all.add(0xfffd);  // drawn for code points the font lacks
    all.add(0x2026);  // ellipsis, should a text ever be cut
    std::vector<ImWchar> out;
    for (std::size_t c = 1; c < all.set_.size(); ++c) {
        if (!all.set_.test(c)) continue;
        std::size_t last = c;
        while (last + 1 < all.set_.size() && all.set_.test(last + 1)) ++last;
        // With only U+00E9 collected, the list is 20-7E, E9-E9, 2026-2026, FFFD-FFFD (hex), then
        // 0. A lone code point is a pair with equal ends.
        out.push_back(static_cast<ImWchar>(c));
        out.push_back(static_cast<ImWchar>(last));
        c = last;
    }
    out.push_back(0);
    return out;
}

std::optional<FontFile> findBodyFont() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return std::nullopt;
    std::optional<FontFile> found;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern) {
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Both substitutions must come before FcFontMatch(), which expects a pattern already
        // filled in by them.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        if (match) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                // `file` points into `match`, so the path is copied before the pattern is
                // destroyed. The index stays 0 if the pattern has none.
                found = FontFile{reinterpret_cast<const char*>(file), index};
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return found;
}

namespace {

// Line height over em size of a face: Dear ImGui's FreeType builder sizes fonts by line height
// (ascender minus descender), while a text size names the em size. nullopt when unreadable.
std::optional<float> lineHeightPerEm(const FontFile& font) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return std::nullopt;
    std::optional<float> ratio;
    FT_Face face = nullptr;
    if (FT_New_Face(library, font.path.c_str(), font.index, &face) == 0) {
        // The descender is normally negative: 1900 and -500 over 2000 units give 1.2. The checks
        // rule out a division by zero and a ratio that is not positive.
        if (FT_IS_SCALABLE(face) && face->units_per_EM > 0 && face->ascender > face->descender)
            ratio = float(face->ascender - face->descender) / float(face->units_per_EM);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return ratio;
}

}  // namespace

bool BodyFont::build(ImFontAtlas& atlas, const CodePoints& codePoints, float emSize,
                     float rasterScale) {
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    // Set after Clear() has dropped the fonts that pointed at the old ranges, and kept in a member
    // because the atlas stores only the pointer.
    ranges_ = codePoints.ranges();

    std::optional<FontFile> file = findBodyFont();
    std::optional<float> ratio = file ? lineHeightPerEm(*file) : std::nullopt;
    ImFont* font = nullptr;
    if (file && ratio) {
        // Em size 14 with ratio 1.35 at scale 1 is 18.9, which becomes 19 pixels; truncation would
        // give 18.
        ImFontConfig config;
        config.FontNo = file->index;
        config.OversampleH = config.OversampleV = 1;
        config.PixelSnapH = true;
        // The builder truncates the size to whole pixels; round instead.
        config.SizePixels = float(int(emSize * *ratio * rasterScale + 0.5f));
        font = atlas.AddFontFromFileTTF(file->path.c_str(), config.SizePixels, &config,
                                        ranges_.data());
    }
    bool real = font != nullptr;
    if (!font) {
        ImFontConfig config;
        // No face was measured, so 1.2 stands in for the ratio.
        config.SizePixels = float(int(emSize * 1.2f * rasterScale + 0.5f));
        font = atlas.AddFontDefault(&config);
    }
    if (!atlas.Build() && real) {
        // The face would not rasterise: fall back to the built-in font rather than draw nothing.
        atlas.Clear();
        // Clear() freed the earlier font, so `font` must be taken anew before its scale is set
        // below.
        ImFontConfig config;
        config.SizePixels = float(int(emSize * 1.2f * rasterScale + 0.5f));
        font = atlas.AddFontDefault(&config);
        atlas.Build();
        real = false;
    }
    // Undoes the raster scale in layout: 36 pixels rasterised at scale 2 measure 18 ImGui units.
    font->Scale = 1.0f / rasterScale;
    return real;
}

}  // namespace toolkit
