// The text engine's Unicode tables and rules: UTF-8 with offsets, grapheme boundaries, emoji and
// ignorable code points.
#include "toolkit/text/unicode.h"

#include "base/utf8.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <locale.h>
#include <cstdlib>
#include <string>
#include <iterator>

namespace toolkit::text {

namespace {

// Turns UTF-8 into code points with byte offsets, groups them into grapheme clusters, and answers
// questions about emoji, ignorable characters and the language to pair with a script. The cluster
// pass walks the decoded code points once: for each it asks whether a boundary lies before it,
// then folds it and that answer into a small state holding what the neighbouring pair can't tell.
// Emoji and ignorable tests binary-search sorted tables of inclusive ranges. The language choice
// is separate: it compares a script with those the desktop's language is written in, the desktop's
// code being read from the environment once and kept.
struct Range {
    char32_t first, last;
};

// Needs the ranges sorted and disjoint: upper_bound finds the first range starting after c, so
// only the one before it can hold c. For 0x2195 among the pictographs that is 0x2194 to 0x2199, a
// hit; 0x219A lands on the same range but lies past its last, a miss. A c below the first range
// gives begin, which has no predecessor to read.
bool inRanges(const Range* begin, const Range* end, char32_t c) {
    const Range* r = std::upper_bound(begin, end, c, [](char32_t v, const Range& x) { return v < x.first; });
    return r != begin && c <= (r - 1)->last;
}

// Extended_Pictographic, Unicode 15.
constexpr Range kPictographic[] = {
    {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139}, {0x2194, 0x2199}, {0x21A9, 0x21AA}, {0x231A, 0x231B}, {0x2328, 0x2328},
    {0x2388, 0x2388}, {0x23CF, 0x23CF}, {0x23E9, 0x23F3}, {0x23F8, 0x23FA}, {0x24C2, 0x24C2},
    {0x25AA, 0x25AB}, {0x25B6, 0x25B6}, {0x25C0, 0x25C0}, {0x25FB, 0x25FE}, {0x2600, 0x2605},
    {0x2607, 0x2612}, {0x2614, 0x2685}, {0x2690, 0x2705}, {0x2708, 0x2712}, {0x2714, 0x2714},
    {0x2716, 0x2716}, {0x271D, 0x271D}, {0x2721, 0x2721}, {0x2728, 0x2728}, {0x2733, 0x2734},
    {0x2744, 0x2744}, {0x2747, 0x2747}, {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755},
    {0x2757, 0x2757}, {0x2763, 0x2767}, {0x2795, 0x2797}, {0x27A1, 0x27A1}, {0x27B0, 0x27B0},
    {0x27BF, 0x27BF}, {0x2934, 0x2935}, {0x2B05, 0x2B07}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50},
    {0x2B55, 0x2B55}, {0x3030, 0x3030}, {0x303D, 0x303D}, {0x3297, 0x3297}, {0x3299, 0x3299},
    {0x1F000, 0x1F0FF}, {0x1F10D, 0x1F10F}, {0x1F12F, 0x1F12F}, {0x1F16C, 0x1F171},
    {0x1F17E, 0x1F17F}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1AD, 0x1F1E5},
    {0x1F201, 0x1F20F}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F}, {0x1F232, 0x1F23A},
    {0x1F23C, 0x1F23F}, {0x1F249, 0x1F3FA}, {0x1F400, 0x1F53D}, {0x1F546, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F774, 0x1F77F}, {0x1F7D5, 0x1F7FF}, {0x1F80C, 0x1F80F},
    {0x1F848, 0x1F84F}, {0x1F85A, 0x1F85F}, {0x1F888, 0x1F88F}, {0x1F8AE, 0x1F8FF},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1FAFF}, {0x1FC00, 0x1FFFD},
};

// Emoji_Presentation, Unicode 15.
constexpr Range kEmojiPresentation[] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE},
    {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
    {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4},
    {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},
    {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E},
    {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF},
    {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236},
    {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335},
    {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F},
    {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7},
    {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FA7C}, {0x1FA80, 0x1FA88}, {0x1FA90, 0x1FABD}, {0x1FABF, 0x1FAC5},
    {0x1FACE, 0x1FADB}, {0x1FAE0, 0x1FAE8}, {0x1FAF0, 0x1FAF8},
};

// Default_Ignorable_Code_Point.
constexpr Range kIgnorable[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

constexpr char32_t kZwj = 0x200D;

bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
// The pictograph table stops at 0x1F3FA and resumes at 0x1F400, so a skin tone is no pictograph
// here; it joins its base through extendsCluster instead.
bool isEmojiModifier(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
// C0 controls, DEL and C1 controls, which graphemeBoundaryBefore cuts off on both sides.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Hangul syllable kinds for the rules that keep jamo together.
enum class Hangul { none, l, v, t, lv, lvt };
// Precomposed syllables come in blocks of 28, the first of each having no trailing consonant:
// 0xAC00 gives remainder 0 and is lv, 0xAC01 gives 1 and is lvt, 0xAC1C is 28 further on and lv
// again.
Hangul hangul(char32_t c) {
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C)) return Hangul::l;
    if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6)) return Hangul::v;
    if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB)) return Hangul::t;
    if (c >= 0xAC00 && c <= 0xD7A3) return (c - 0xAC00) % 28 == 0 ? Hangul::lv : Hangul::lvt;
    return Hangul::none;
}

}  // namespace

Decoded decodeUtf8(std::string_view text, std::size_t limit) {
    Decoded out;
    decodeUtf8(text, out, limit);
    return out;
}

// Fills `out` with one offset more than code points, so code point k covers the bytes from
// offsets[k] to offsets[k + 1]. The bytes 61 C3 A9 give two code points and the offsets 0, 1, 3.
// Empty text gives no code points and the single offset 0.
void decodeUtf8(std::string_view text, Decoded& out, std::size_t limit) {
    // The one decoder every part uses: an ill-formed sequence is one U+FFFD per maximal subpart,
    // so what is drawn matches what is copied and what a screen reader is given.
    const std::size_t size = text.size();
    // Clearing keeps the capacity, so a caller that passes the same object again seldom allocates.
    out.codePoints.clear();
    out.offsets.clear();
    // A code point takes at least one byte, so the byte count is enough room even for plain ASCII.
    out.codePoints.reserve(std::min(size, limit));
    out.offsets.reserve(std::min(size, limit) + 1);
    std::size_t i = 0;
    while (i < size && out.codePoints.size() < limit) {
        out.offsets.push_back(std::uint32_t(i));
        // nextCodePoint moves i past what it read, which is why the offset has to be stored first.
        out.codePoints.push_back(base::nextCodePoint(text, i));
    }
    // The closing offset is where decoding stopped: the text's size, or less when the limit cut it
    // short.
    out.offsets.push_back(std::uint32_t(i));
}

bool isExtendedPictographic(char32_t c) {
    return inRanges(std::begin(kPictographic), std::end(kPictographic), c);
}

bool isEmojiPresentation(char32_t c) {
    return inRanges(std::begin(kEmojiPresentation), std::end(kEmojiPresentation), c);
}

bool isDefaultIgnorable(char32_t c) { return inRanges(std::begin(kIgnorable), std::end(kIgnorable), c); }

bool extendsCluster(char32_t c) {
    // No combining mark lies below U+0300, so Latin text skips the category lookup.
    if (c < 0x300) return false;
    // Joiners and tag characters are format characters and skin tones are symbols, so the mark
    // categories below would miss them. Variation selectors are non-spacing marks and need no
    // mention.
    if (c == kZwj || c == 0x200C || isEmojiModifier(c) || (c >= 0xE0020 && c <= 0xE007F)) return true;
    // Both are letters by category, so they too must be named to stay with the consonant before
    // them.
    if (c == 0x0E33 || c == 0x0EB3) return true;  // Thai and Lao sara am
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        return true;
    default:
        return false;
    }
}

// `state` must describe the text up to and including `previous`, not c. The controls are tested
// first, so a mark after a control starts a cluster of its own rather than joining it.
bool graphemeBoundaryBefore(char32_t previous, char32_t c, const GraphemeState& state) {
    if (isControl(previous) || isControl(c)) return true;
    if (extendsCluster(c)) return false;
    // A joiner alone doesn't glue: afterZwj is set only if a pictograph began the cluster, so a
    // letter, a joiner and an emoji still part before the emoji.
    if (state.afterZwj && isExtendedPictographic(c)) return false;
    // Flags are pairs. With four indicators in a row the counts before each are 0, 1, 2 and 3, so
    // the second and fourth join and the third starts a new flag.
    if (isRegionalIndicator(c) && state.regionalIndicators % 2 == 1) return false;
    const Hangul before = hangul(previous), now = hangul(c);
    // A leading consonant takes another leading consonant, a vowel or a whole syllable after it,
    // but not a bare trailing consonant.
    if (before == Hangul::l && now != Hangul::none && now != Hangul::t) return false;
    if ((before == Hangul::lv || before == Hangul::v) && (now == Hangul::v || now == Hangul::t)) return false;
    if ((before == Hangul::lvt || before == Hangul::t) && now == Hangul::t) return false;
    return true;
}

// `boundary` must be the answer graphemeBoundaryBefore gave for this same c.
GraphemeState nextGraphemeState(char32_t c, bool boundary, const GraphemeState& state) {
    GraphemeState next;
    const bool pictograph = isExtendedPictographic(c);
    // A new cluster asks only whether c is a pictograph; within a cluster the mark survives while
    // pictographs and extenders follow. So a pictograph, a skin tone and a joiner still let the
    // next pictograph join.
    next.pictographic = boundary ? pictograph : state.pictographic && (pictograph || extendsCluster(c));
    next.afterZwj = c == kZwj && state.pictographic && !boundary;
    // Not reset at a boundary, since only odd or even matters; whatever is not an indicator sets
    // it back to 0.
    next.regionalIndicators = isRegionalIndicator(c) ? state.regionalIndicators + 1 : 0;
    return next;
}

std::vector<std::uint32_t> graphemeStarts(const std::vector<char32_t>& codePoints) {
    std::vector<std::uint32_t> starts;
    graphemeStarts(codePoints, starts);
    return starts;
}

void graphemeStarts(const std::vector<char32_t>& codePoints, std::vector<std::uint32_t>& starts) {
    starts.clear();
    GraphemeState state;
    for (std::size_t i = 0; i < codePoints.size(); ++i) {
        // The first code point starts a cluster whatever it is, even a lone mark, so the starts
        // begin with 0 unless the text is empty.
        const bool boundary = i == 0 || graphemeBoundaryBefore(codePoints[i - 1], codePoints[i], state);
        if (boundary) starts.push_back(std::uint32_t(i));
        // Updated after the test, because the test needs the state as it was before this code
        // point.
        state = nextGraphemeState(codePoints[i], boundary, state);
    }
}

// Takes the code points of one cluster and reads them in order, the first decisive one winning.
// 0x2764 alone is text, since it isn't in the presentation table, but followed by 0xFE0F it is
// emoji; 0x231A is emoji alone and text when 0xFE0E follows.
bool emojiPresentation(const char32_t* begin, const char32_t* end) {
    if (begin == end) return false;
    const char32_t base = *begin;
    bool pictographAfterZwj = false;
    for (const char32_t* p = begin + 1; p < end; ++p) {
        if (*p == 0xFE0E) return false;
        if (*p == 0xFE0F) return true;
        if (isEmojiModifier(*p) && isExtendedPictographic(base)) return true;
        // Only noted, not returned, so that a selector later in the cluster can still decide.
        // 0x26D3, a joiner and 0x1F4A5 reach the end and count as emoji, though 0x26D3 alone would
        // not.
        if (*p == kZwj && p + 1 < end && isExtendedPictographic(p[1])) pictographAfterZwj = true;
        if (*p >= 0xE0020 && *p <= 0xE007F && base == 0x1F3F4) return true;  // a subdivision flag
    }
    if (pictographAfterZwj && isExtendedPictographic(base)) return true;
    return isEmojiPresentation(base);
}

const char* sampleLanguage(hb_script_t script) {
    switch (script) {
    case HB_SCRIPT_ARABIC: return "ar";
    case HB_SCRIPT_HEBREW: return "he";
    case HB_SCRIPT_SYRIAC: return "syr";
    case HB_SCRIPT_THAANA: return "dv";
    case HB_SCRIPT_DEVANAGARI: return "hi";
    case HB_SCRIPT_BENGALI: return "bn";
    case HB_SCRIPT_GURMUKHI: return "pa";
    case HB_SCRIPT_GUJARATI: return "gu";
    case HB_SCRIPT_ORIYA: return "or";
    case HB_SCRIPT_TAMIL: return "ta";
    case HB_SCRIPT_TELUGU: return "te";
    case HB_SCRIPT_KANNADA: return "kn";
    case HB_SCRIPT_MALAYALAM: return "ml";
    case HB_SCRIPT_SINHALA: return "si";
    case HB_SCRIPT_THAI: return "th";
    case HB_SCRIPT_LAO: return "lo";
    case HB_SCRIPT_TIBETAN: return "bo";
    case HB_SCRIPT_MYANMAR: return "my";
    case HB_SCRIPT_KHMER: return "km";
    case HB_SCRIPT_GEORGIAN: return "ka";
    case HB_SCRIPT_ARMENIAN: return "hy";
    case HB_SCRIPT_ETHIOPIC: return "am";
    case HB_SCRIPT_HIRAGANA:
    case HB_SCRIPT_KATAKANA: return "ja";
    case HB_SCRIPT_HANGUL: return "ko";
    // Latin, Greek, Cyrillic and Han end here, so fontLanguage gives null for them on every
    // desktop.
    default: return nullptr;
    }
}

}  // namespace toolkit::text

namespace toolkit::text {

namespace {

struct Written {
    const char* languages;  // space-separated codes
    // Spare places repeat a script, so the loop in fontLanguage can compare all three without a
    // count.
    hb_script_t scripts[3];
};

// Which scripts a desktop language is written in, for the languages whose desktops we expect.
constexpr Written kWritten[] = {
    {"en de fr es it pt nl sv da no nb nn fi is pl cs sk sl hr hu ro tr vi id ms ca eu gl et lv lt sq af sw tl cy ga mt az uz",
     {HB_SCRIPT_LATIN, HB_SCRIPT_LATIN, HB_SCRIPT_LATIN}},
    {"ru uk be bg sr mk kk ky mn tg", {HB_SCRIPT_CYRILLIC, HB_SCRIPT_CYRILLIC, HB_SCRIPT_CYRILLIC}},
    {"el", {HB_SCRIPT_GREEK, HB_SCRIPT_GREEK, HB_SCRIPT_GREEK}},
    {"ar fa ur ps ku sd ug", {HB_SCRIPT_ARABIC, HB_SCRIPT_ARABIC, HB_SCRIPT_ARABIC}},
    {"he yi", {HB_SCRIPT_HEBREW, HB_SCRIPT_HEBREW, HB_SCRIPT_HEBREW}},
    {"hi mr ne sa", {HB_SCRIPT_DEVANAGARI, HB_SCRIPT_DEVANAGARI, HB_SCRIPT_DEVANAGARI}},
    {"bn as", {HB_SCRIPT_BENGALI, HB_SCRIPT_BENGALI, HB_SCRIPT_BENGALI}},
    {"ta", {HB_SCRIPT_TAMIL, HB_SCRIPT_TAMIL, HB_SCRIPT_TAMIL}},
    {"te", {HB_SCRIPT_TELUGU, HB_SCRIPT_TELUGU, HB_SCRIPT_TELUGU}},
    {"kn", {HB_SCRIPT_KANNADA, HB_SCRIPT_KANNADA, HB_SCRIPT_KANNADA}},
    {"ml", {HB_SCRIPT_MALAYALAM, HB_SCRIPT_MALAYALAM, HB_SCRIPT_MALAYALAM}},
    {"gu", {HB_SCRIPT_GUJARATI, HB_SCRIPT_GUJARATI, HB_SCRIPT_GUJARATI}},
    {"pa", {HB_SCRIPT_GURMUKHI, HB_SCRIPT_GURMUKHI, HB_SCRIPT_GURMUKHI}},
    {"th", {HB_SCRIPT_THAI, HB_SCRIPT_THAI, HB_SCRIPT_THAI}},
    {"lo", {HB_SCRIPT_LAO, HB_SCRIPT_LAO, HB_SCRIPT_LAO}},
    {"km", {HB_SCRIPT_KHMER, HB_SCRIPT_KHMER, HB_SCRIPT_KHMER}},
    {"my", {HB_SCRIPT_MYANMAR, HB_SCRIPT_MYANMAR, HB_SCRIPT_MYANMAR}},
    {"ka", {HB_SCRIPT_GEORGIAN, HB_SCRIPT_GEORGIAN, HB_SCRIPT_GEORGIAN}},
    {"hy", {HB_SCRIPT_ARMENIAN, HB_SCRIPT_ARMENIAN, HB_SCRIPT_ARMENIAN}},
    {"am ti", {HB_SCRIPT_ETHIOPIC, HB_SCRIPT_ETHIOPIC, HB_SCRIPT_ETHIOPIC}},
    {"ja", {HB_SCRIPT_HAN, HB_SCRIPT_HIRAGANA, HB_SCRIPT_KATAKANA}},
    {"zh", {HB_SCRIPT_HAN, HB_SCRIPT_HAN, HB_SCRIPT_HAN}},
    {"ko", {HB_SCRIPT_HANGUL, HB_SCRIPT_HAN, HB_SCRIPT_HANGUL}},
};

// Compares whole codes, so "e" does not match "en". In "he yi", the search for "yi" tries [0, 2),
// then [3, 5).
bool listed(const char* languages, std::string_view code) {
    std::string_view all(languages);
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find(' ', at);
        // Without this the last word would set `at` to npos + 1, which wraps to 0, and a code not
        // in the list would loop for ever.
        if (end == std::string_view::npos) end = all.size();
        if (all.substr(at, end - at) == code) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

// Gives the script's sample language only when the desktop's language is known not to use that
// script. On "ru", Arabic gives "ar"; on "fa" it gives null, as that row lists Arabic; on "ja",
// Hangul gives "ko". `desktop` must be a bare lower-case code, the form desktopLanguage returns.
const char* fontLanguage(hb_script_t script, const char* desktop) {
    const char* sample = sampleLanguage(script);
    if (!sample || !desktop) return nullptr;
    for (const Written& w : kWritten)
        if (listed(w.languages, desktop)) {
            for (hb_script_t s : w.scripts)
                if (s == script) return nullptr;
            return sample;
        }
    return nullptr;  // a language we do not know, or C: taken to write every script
}

const char* desktopLanguage() {
    // Worked out on the first call and kept, so later changes to the environment go unseen and the
    // returned pointer stays valid while the program runs.
    static const std::string language = [] {
        const char* value = nullptr;
        // The order in which POSIX lets these variables override one another; an empty one counts
        // as unset.
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
            if (const char* v = std::getenv(name); v && *v) {
                value = v;
                break;
            }
        // A locale that is not installed leaves programs in C, as it leaves the reference.
        if (locale_t installed = newlocale(LC_CTYPE_MASK, "", locale_t(0))) {
            // Only whether it could be made matters here; the program's own locale is not changed.
            freelocale(installed);
        } else {
            value = nullptr;
        }
        std::string code = value ? value : "c";
        // Drops territory, encoding and modifier: "pt_BR.UTF-8" leaves "pt" and "C.UTF-8" leaves
        // "C". Without a separator the whole string stays.
        code = code.substr(0, code.find_first_of("_.@-"));
        // The cast matters because tolower is undefined for negative values other than EOF, and
        // char may be signed.
        for (char& c : code) c = char(std::tolower(static_cast<unsigned char>(c)));
        // The neutral locales all come out as "c", which no row of kWritten lists, so fontLanguage
        // then gives null for every script.
        return code.empty() || code == "posix" ? std::string("c") : code;
    }();
    return language.c_str();
}

}  // namespace toolkit::text
