// planFonts against the fonts installed here (DejaVu and Debian's Noto fonts): each face it picks
// is opened with FreeType and must hold a glyph for every code point it was given.
#include "toolkit/text/font_fallback.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

using toolkit::addCodePoints;
using toolkit::FontPlan;
using toolkit::glyphRanges;
using toolkit::planFonts;

namespace {

// Project names in several scripts, and symbols.
const char* const names[] = {
    "Zarvik Orbit café naïve",  // Latin
    "Проект Ёлка",              // Cyrillic
    "Ελληνικά έργα",            // Greek
    "漢字プロジェクト 한국어",      // CJK: Han, katakana, hangul
    "פרויקט שלום",              // Hebrew
    "مشروع القمر",              // Arabic
    "★ → € ✓ ☂ ∑ ♫",            // symbols
};
constexpr char32_t privateUse = 0xE000;  // no font here has it (checked below)
constexpr char32_t emoji = 0x1F600;      // above U+FFFF: never in the atlas

std::vector<char32_t> sortedCodePoints(std::vector<char32_t> all) {
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// True when some installed font claims `c`.
bool anyFontHas(char32_t c) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* charset = FcCharSetCreate();
    FcCharSetAddChar(charset, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    return found;
}

TEST(PlanFonts, EveryScriptGetsARealGlyphAndTheRestIsUncovered) {
    FcInit();
    ASSERT_FALSE(anyFontHas(privateUse)) << "a font here covers U+E000; pick another code point";

    std::vector<char32_t> wanted = {privateUse, emoji, 0xFFFD};
    for (const char* name : names) addCodePoints(name, wanted);
    std::vector<char32_t> distinct = sortedCodePoints(wanted);

    // A main font with many scripts, and one with few, so that the fallbacks do the work.
    struct Case {
        const char* family;
        const char* mainFile;
    } cases[] = {{"DejaVu Sans", "DejaVuSans.ttf"}, {"Noto Sans", "NotoSans-Regular.ttf"}};
    FT_Library freetype;
    ASSERT_EQ(FT_Init_FreeType(&freetype), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        FontPlan plan = planFonts(wanted, c.family);
        ASSERT_FALSE(plan.faces.empty());
        EXPECT_EQ(std::filesystem::path(plan.faces[0].file).filename(), c.mainFile);
        EXPECT_FALSE(plan.faces[0].codePoints.empty());
        EXPECT_EQ(plan.uncovered, (std::vector<char32_t>{privateUse, emoji}));

        std::set<std::pair<std::string, int>> seenFaces;
        std::vector<char32_t> served;
        for (const toolkit::FontFace& face : plan.faces) {
            SCOPED_TRACE(face.file);
            EXPECT_TRUE(seenFaces.emplace(face.file, face.index).second) << "face listed twice";
            EXPECT_TRUE(std::is_sorted(face.codePoints.begin(), face.codePoints.end()));
            FT_Face ft;
            ASSERT_EQ(FT_New_Face(freetype, face.file.c_str(), face.index, &ft), 0);
            for (char32_t cp : face.codePoints)
                EXPECT_NE(FT_Get_Char_Index(ft, cp), 0u) << "no glyph for U+" << std::hex << static_cast<std::uint32_t>(cp);
            FT_Done_Face(ft);
            served.insert(served.end(), face.codePoints.begin(), face.codePoints.end());
        }
        // Every code point is either served once or uncovered.
        served.insert(served.end(), plan.uncovered.begin(), plan.uncovered.end());
        std::sort(served.begin(), served.end());
        EXPECT_EQ(served, distinct);
        EXPECT_GE(plan.faces.size(), 2u);  // CJK comes from a fallback with either main font
    }
    FT_Done_FreeType(freetype);
}

// The plan loads into one merged Dear ImGui font (FreeType builder, collections by face index),
// and every code point it covers is in the atlas.
TEST(PlanFonts, LoadsIntoOneMergedImGuiFont) {
    std::vector<char32_t> wanted = {0xFFFD};
    for (char32_t c = 0x20; c < 0x7F; ++c) wanted.push_back(c);
    for (const char* name : names) addCodePoints(name, wanted);
    FontPlan plan = planFonts(wanted, "sans-serif");
    ASSERT_FALSE(plan.faces.empty());

    ImFontAtlas atlas;
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    std::vector<std::vector<std::uint16_t>> ranges;
    ranges.reserve(plan.faces.size());
    ImFont* font = nullptr;
    for (std::size_t i = 0; i < plan.faces.size(); ++i) {
        ranges.push_back(glyphRanges(plan.faces[i].codePoints));
        ImFontConfig config;
        config.FontNo = plan.faces[i].index;
        config.MergeMode = i > 0;
        ImFont* added = atlas.AddFontFromFileTTF(plan.faces[i].file.c_str(), 14.0f, &config,
                                                 reinterpret_cast<const ImWchar*>(ranges.back().data()));
        ASSERT_NE(added, nullptr) << plan.faces[i].file;
        if (!font) font = added;
    }
    ASSERT_TRUE(atlas.Build());
    for (const toolkit::FontFace& face : plan.faces)
        for (char32_t cp : face.codePoints)
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr)
                << "U+" << std::hex << static_cast<std::uint32_t>(cp) << " from " << face.file;
    EXPECT_EQ(font->FallbackChar, 0xFFFD);
}

// Thousands of distinct code points, a thousand of them with no font: one sort, not one per
// code point (which takes minutes).
TEST(PlanFonts, IsFastForThousandsOfCodePoints) {
    std::vector<char32_t> wanted;
    for (char32_t c = 0x4E00; c < 0x5E00; ++c) wanted.push_back(c);  // 4096 Han
    for (char32_t c = 0x0400; c < 0x0500; ++c) wanted.push_back(c);  // Cyrillic
    for (char32_t c = 0xE000; c < 0xE400; ++c) wanted.push_back(c);  // private use: no font
    planFonts({}, "sans-serif");  // fontconfig's own start-up is not what we time
    auto start = std::chrono::steady_clock::now();
    FontPlan plan = planFonts(wanted, "sans-serif");
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start).count();
    std::cout << "planFonts for " << wanted.size() << " code points: " << ms << " ms\n";
    EXPECT_LT(ms, 30000);  // generous: one font sort per code point would take minutes
    EXPECT_GE(plan.uncovered.size(), 0x400u);
    std::size_t served = 0;
    for (const toolkit::FontFace& face : plan.faces) served += face.codePoints.size();
    EXPECT_EQ(served + plan.uncovered.size(), wanted.size());
}

TEST(AddCodePoints, DecodesUtf8AndReplacesEachIllFormedByte) {
    struct Case {
        std::string text;
        std::vector<char32_t> expected;
    } cases[] = {
        {"", {}},
        {"Aé漢😀", {U'A', 0xE9, 0x6F22, 0x1F600}},
        {"\x80", {0xFFFD}},                                // lone continuation byte
        {"a\xE6\xBC", {U'a', 0xFFFD}},                   // cut short at the end: one subpart
        {"\xC0\x80", {0xFFFD, 0xFFFD}},                    // overlong
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},        // surrogate
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // past U+10FFFF
        {"\xE6x", {0xFFFD, U'x'}},                          // lead byte without its tail
    };
    for (const Case& c : cases) {
        std::vector<char32_t> got;
        addCodePoints(c.text, got);
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST(GlyphRanges, RunsOfSixteenBitCodesEndedByZero) {
    EXPECT_EQ(glyphRanges({}), (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(glyphRanges(std::vector<char32_t>{0, 0x41, 0x42, 0x43, 0x45, 0x5D0, 0x5D1, 0xFFFF, 0x10000}),
              (std::vector<std::uint16_t>{0x41, 0x43, 0x45, 0x45, 0x5D0, 0x5D1, 0xFFFF, 0xFFFF, 0}));
}

}  // namespace
