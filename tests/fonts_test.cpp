// The body font's atlas over names in several scripts, with the Noto fonts the test command
// installs: a real glyph for every code point, at one em size across faces, and one visible
// replacement box for each code point no font has and for each one above U+FFFF.
#include "toolkit/text/fonts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace {

using toolkit::BodyFont;
using toolkit::CodePoints;
using toolkit::kReplacementBox;

// The width of `text` drawn with `font` at its own size.
float widthOf(ImFont* font, const std::string& text) {
    return font->CalcTextSizeA(font->FontSize * font->Scale, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// Whether `glyph` has inked pixels in the atlas.
bool inked(ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    int x0 = int(glyph.U0 * float(width) + 0.5f), x1 = int(glyph.U1 * float(width) + 0.5f);
    int y0 = int(glyph.V0 * float(height) + 0.5f), y1 = int(glyph.V1 * float(height) + 0.5f);
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ink += pixels[y * width + x] > 128;
    return ink > 0;
}

struct Atlas : ::testing::TestWithParam<float> {
    ImFontAtlas atlas;
    BodyFont body;
};

TEST_P(Atlas, HoldsARealGlyphForEveryScriptAndABoxForTheRest) {
    const float rasterScale = GetParam();
    const std::vector<std::string> names = {
        "Orbit Café Ærø Łódź",      // Latin with diacritics
        "Квазар Ёжик",              // Cyrillic
        "Αστέρας λόγος",            // Greek
        "銀河計画 みらい 한국어",    // CJK: Han, Hiragana, Hangul
        "פרויקט שלום",              // Hebrew
        "مشروع النجوم",             // Arabic
        "★ ✓ → € ∑ ♫ ©",            // symbols
    };
    CodePoints wanted;
    for (const std::string& name : names) wanted.addUtf8(name);
    const char32_t noFont = 0x0378;  // unassigned: no font can have it
    wanted.add(noFont);

    ASSERT_TRUE(body.build(atlas, wanted, 14, rasterScale)) << "no font found";
    EXPECT_GE(body.faceCount(), 2u) << "no fallback face was merged";
    ASSERT_EQ(atlas.Fonts.Size, 1);
    ImFont* font = atlas.Fonts[0];
    const ImFontGlyph* box = font->FindGlyphNoFallback(kReplacementBox);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(font->FallbackGlyph, box);
    EXPECT_TRUE(inked(atlas, *box));

    for (char32_t c : wanted.values()) {
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(ImWchar(c));
        if (c == noFont) {
            EXPECT_EQ(glyph, nullptr);
            EXPECT_EQ(font->FindGlyph(ImWchar(c)), box);
            continue;
        }
        ASSERT_NE(glyph, nullptr) << "U+" << std::hex << unsigned(c);
        if (c != U' ') {
            EXPECT_TRUE(inked(atlas, *glyph)) << "U+" << std::hex << unsigned(c);
        }
    }
    EXPECT_EQ(body.uncovered(), std::vector<char32_t>{noFont});

    // One em across faces: a Han ideograph is about an em tall and wide, like Latin capitals
    // are about 0.7 em tall (in atlas pixels: 14 units times the raster scale).
    const float em = 14 * rasterScale;
    const ImFontGlyph* han = font->FindGlyphNoFallback(U'銀');
    const ImFontGlyph* latin = font->FindGlyphNoFallback(U'H');
    EXPECT_NEAR(han->AdvanceX, em, em * 0.1f);
    EXPECT_NEAR(latin->Y1 - latin->Y0, em * 0.72f, em * 0.1f);
    EXPECT_NEAR(han->Y1 - han->Y0, em * 0.9f, em * 0.15f);
    // Both stand on the same baseline: their bottoms within a few pixels of each other.
    EXPECT_NEAR(han->Y1, latin->Y1, em * 0.15f);

    // Each code point without a glyph, and each one above U+FFFF, is one box wide.
    const float boxWidth = widthOf(font, "\xEF\xBF\xBD");
    EXPECT_GT(boxWidth, 0);
    EXPECT_FLOAT_EQ(widthOf(font, "\xCD\xB8"), boxWidth);                       // U+0378
    EXPECT_FLOAT_EQ(widthOf(font, "\xF0\x9F\x98\x80"), boxWidth);               // U+1F600
    EXPECT_FLOAT_EQ(widthOf(font, "\xF0\x9F\x98\x80\xF0\x9F\x9A\x80"), 2 * boxWidth);
    EXPECT_FLOAT_EQ(widthOf(font, "a\xF0\x9F\x98\x80" "b"), widthOf(font, "ab") + boxWidth);
}

INSTANTIATE_TEST_SUITE_P(Scales, Atlas, ::testing::Values(1.0f, 2.0f));

// The atlas holds the code points in use, not whole scripts.
TEST(Atlas, HoldsOnlyTheCodePointsInUse) {
    ImFontAtlas atlas;
    BodyFont body;
    CodePoints wanted;
    wanted.addUtf8("Orbit");
    ASSERT_TRUE(body.build(atlas, wanted, 14, 1));
    // Printable ASCII, the ellipsis, the box and Dear ImGui's tab glyph; nothing else.
    EXPECT_LE(atlas.Fonts[0]->Glyphs.Size, 95 + 3);
    EXPECT_LE(atlas.TexHeight, 256);
}

}  // namespace
