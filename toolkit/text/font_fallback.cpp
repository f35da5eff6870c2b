#include "toolkit/text/font_fallback.h"

#include "base/utf8.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace toolkit {

namespace {

constexpr char32_t lastNarrow = 0xFFFF;  // the atlas holds 16-bit glyph codes only

// A face the atlas can rasterise at any size: scalable, monochrome, TrueType or CFF outlines.
bool usable(FcPattern* font) {
    FcBool scalable = FcFalse;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable)
        return false;
    FcBool color = FcFalse;
    if (FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color) return false;
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
    const char* name = reinterpret_cast<const char*>(format);
    return std::strcmp(name, "TrueType") == 0 || std::strcmp(name, "CFF") == 0;
}

// All fonts in fontconfig's order of preference for `family`; null when fontconfig cannot be set
// up or the name does not parse. Not trimmed by fontconfig: its trimming counts the coverage of
// faces we cannot use (colour emoji, bitmaps) and would drop usable faces behind them.
FcFontSet* sortedFonts(std::string_view family) {
    if (!FcInit()) return nullptr;
    std::string name(family);
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
    if (!pattern) return nullptr;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    return fonts;
}

}  // namespace

FontPlan planFonts(std::span<const char32_t> codePoints, std::string_view family) {
    FontPlan plan;
    std::vector<char32_t> wanted(codePoints.begin(), codePoints.end());
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    wanted.erase(std::remove(wanted.begin(), wanted.end(), U'\0'), wanted.end());
    auto wide = std::upper_bound(wanted.begin(), wanted.end(), lastNarrow);
    std::vector<char32_t> tooWide(wide, wanted.end());
    wanted.erase(wide, wanted.end());

    // `remaining` (ascending) and `need` hold the same code points: the vector to walk, the
    // charset to test a whole font against in one call.
    std::vector<char32_t> remaining = std::move(wanted);
    FcCharSet* need = FcCharSetCreate();
    FcFontSet* fonts = need ? sortedFonts(family) : nullptr;
    if (fonts) {
        for (char32_t c : remaining) FcCharSetAddChar(need, c);
        std::map<std::pair<std::string, int>, std::size_t> faceOf;  // file and index -> face
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPattern* font = fonts->fonts[i];
            if (!usable(font)) continue;
            bool main = plan.faces.empty();
            if (!main && remaining.empty()) break;
            FcChar8* file = nullptr;
            FcCharSet* charset = nullptr;
            int index = 0;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
                FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
                continue;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            index &= 0xFFFF;  // a variable font's named instance: load the face itself
            if (!main && FcCharSetIntersectCount(need, charset) == 0) continue;

            std::vector<char32_t> served, left;
            for (char32_t c : remaining) (FcCharSetHasChar(charset, c) ? served : left).push_back(c);
            if (!main && served.empty()) continue;
            for (char32_t c : served) FcCharSetDelChar(need, c);
            remaining = std::move(left);

            auto key = std::make_pair(std::string(reinterpret_cast<const char*>(file)), index);
            auto [slot, added] = faceOf.try_emplace(key, plan.faces.size());
            if (added) {
                plan.faces.push_back(FontFace{key.first, index, std::move(served)});
            } else {
                std::vector<char32_t>& mine = plan.faces[slot->second].codePoints;
                mine.insert(mine.end(), served.begin(), served.end());
                std::sort(mine.begin(), mine.end());
            }
        }
        FcFontSetDestroy(fonts);
    }
    if (need) FcCharSetDestroy(need);

    plan.uncovered = std::move(remaining);
    plan.uncovered.insert(plan.uncovered.end(), tooWide.begin(), tooWide.end());
    return plan;
}

void addCodePoints(std::string_view text, std::vector<char32_t>& codePoints) {
    for (std::size_t i = 0; i < text.size();) codePoints.push_back(base::nextCodePoint(text, i));
}

std::vector<std::uint16_t> glyphRanges(std::span<const char32_t> codePoints) {
    std::vector<std::uint16_t> ranges;
    for (char32_t c : codePoints) {
        if (c == 0 || c > lastNarrow) continue;
        if (!ranges.empty() && (c == ranges.back() || c == ranges.back() + 1u))
            ranges.back() = static_cast<std::uint16_t>(c);
        else
            ranges.insert(ranges.end(), {static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(c)});
    }
    ranges.push_back(0);
    return ranges;
}

}  // namespace toolkit
