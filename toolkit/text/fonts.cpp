#include "toolkit/text/fonts.h"

#include "toolkit/text/font_fallback.h"

#include "base/utf8.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace toolkit {

void CodePoints::add(char32_t codePoint) {
    if (codePoint > 0 && codePoint < set_.size()) set_.set(codePoint);
}

void CodePoints::addUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) add(base::nextCodePoint(text, i));
}

bool CodePoints::contains(char32_t codePoint) const {
    return codePoint < set_.size() && set_.test(codePoint);
}

std::vector<char32_t> CodePoints::values() const {
    std::vector<char32_t> out;
    for (std::size_t c = 1; c < set_.size(); ++c)
        if (set_.test(c)) out.push_back(char32_t(c));
    return out;
}

namespace {

// What sizing a face needs: Dear ImGui's FreeType builder sizes fonts by line height (ascender
// minus descender), while a text size names the em size.
struct FaceMetrics {
    float lineHeightPerEm = 0;
    float ascentPerLineHeight = 0;
};

// The metrics of `file`'s face `index`; nullopt when it is unreadable or not scalable.
std::optional<FaceMetrics> faceMetrics(FT_Library library, const std::string& file, int index) {
    std::optional<FaceMetrics> metrics;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), index, &face) == 0) {
        if (FT_IS_SCALABLE(face) && face->units_per_EM > 0 && face->ascender > face->descender) {
            float line = float(face->ascender - face->descender);
            metrics = FaceMetrics{line / float(face->units_per_EM), float(face->ascender) / line};
        }
        FT_Done_Face(face);
    }
    return metrics;
}

// Sizes of the replacement box, in atlas pixels, for an em of `em` pixels.
struct BoxShape {
    int width, height, stroke, advance, left;
};
BoxShape boxShape(float em) {
    BoxShape b;
    b.stroke = std::max(1, int(em / 14.0f + 0.5f));
    b.width = std::max(4, int(em * 0.5f + 0.5f));
    b.height = std::max(6, int(em * 0.72f + 0.5f));
    b.left = std::max(1, int(em * 0.08f + 0.5f));
    b.advance = b.width + 2 * b.left;
    return b;
}

// Adds the replacement box to `font`, standing on the baseline `ascent` pixels below the line's
// top. Returns the custom rectangle's index, to paint after the build.
int addBox(ImFontAtlas& atlas, ImFont* font, float em, float ascent) {
    BoxShape b = boxShape(em);
    return atlas.AddCustomRectFontGlyph(font, kReplacementBox, b.width, b.height, float(b.advance),
                                        ImVec2(float(b.left), std::round(ascent) - float(b.height)));
}

// Paints the hollow rectangle into the built atlas's custom rectangle `rect`.
void paintBox(ImFontAtlas& atlas, int rect, float em) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(rect);
    if (!pixels || !r->IsPacked()) return;
    BoxShape b = boxShape(em);
    for (int y = 0; y < r->Height; ++y)
        for (int x = 0; x < r->Width; ++x) {
            bool edge = x < b.stroke || y < b.stroke || x >= r->Width - b.stroke || y >= r->Height - b.stroke;
            pixels[(r->Y + y) * width + r->X + x] = edge ? 0xff : 0x00;
        }
}

// The ranges for one face, as ImFontConfig::GlyphRanges wants them.
const ImWchar* asImWchar(const std::vector<std::uint16_t>& ranges) {
    static_assert(sizeof(ImWchar) == sizeof(std::uint16_t));
    return reinterpret_cast<const ImWchar*>(ranges.data());
}

}  // namespace

bool BodyFont::build(ImFontAtlas& atlas, const CodePoints& codePoints, float emSize,
                     float rasterScale) {
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    const float em = emSize * rasterScale;  // in atlas pixels
    faceCount_ = 0;

    // What the texts use, and what is always there; the box stands in for U+FFFD.
    CodePoints all = codePoints;
    for (char32_t c = 0x20; c < 0x7f; ++c) all.add(c);
    all.add(0x2026);  // ellipsis, should a text ever be cut
    std::vector<char32_t> wanted = all.values();
    std::erase(wanted, char32_t(kReplacementBox));
    FontPlan plan = planFonts(wanted, "sans-serif");

    // One ImFont merged from every face, each at the line height that gives it the same em.
    // The range arrays must live until the atlas is built.
    std::vector<std::vector<std::uint16_t>> ranges;
    ranges.reserve(plan.faces.size());
    ImFont* font = nullptr;
    float ascent = 0;
    FT_Library library = nullptr;
    if (!plan.faces.empty() && FT_Init_FreeType(&library) == 0) {
        for (const FontFace& face : plan.faces) {
            if (face.codePoints.empty()) continue;
            std::optional<FaceMetrics> metrics = faceMetrics(library, face.file, face.index);
            if (!metrics) continue;
            ranges.push_back(glyphRanges(face.codePoints));
            ImFontConfig config;
            config.FontNo = face.index;
            config.MergeMode = font != nullptr;
            config.OversampleH = config.OversampleV = 1;
            config.PixelSnapH = true;
            // The builder truncates the size to whole pixels; round instead.
            config.SizePixels = float(int(em * metrics->lineHeightPerEm + 0.5f));
            ImFont* added = atlas.AddFontFromFileTTF(face.file.c_str(), config.SizePixels, &config,
                                                     asImWchar(ranges.back()));
            if (!added) continue;
            if (!font) {
                font = added;
                ascent = config.SizePixels * metrics->ascentPerLineHeight;
            }
            ++faceCount_;
        }
        FT_Done_FreeType(library);
    }

    bool real = font != nullptr;
    int box = -1;
    if (real) {
        box = addBox(atlas, font, em, ascent);
        if (!atlas.Build()) {
            // The faces would not rasterise: the built-in font rather than nothing.
            atlas.Clear();
            real = false;
        }
    }
    if (!real) {
        ImFontConfig config;
        config.SizePixels = float(int(em * 1.2f + 0.5f));
        font = atlas.AddFontDefault(&config);
        box = addBox(atlas, font, em, config.SizePixels * 0.8f);
        atlas.Build();
        faceCount_ = 0;
    }
    paintBox(atlas, box, em);
    atlas.ClearInputData();  // the font files' bytes; the texture and glyphs stay
    font->Scale = 1.0f / rasterScale;

    uncovered_.clear();
    for (char32_t c : wanted)
        if (!font->FindGlyphNoFallback(ImWchar(c))) uncovered_.push_back(c);
    return real;
}

}  // namespace toolkit
