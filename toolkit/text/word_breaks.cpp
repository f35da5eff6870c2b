// UAX #29's word boundary rules over the Word_Break property: each rule below carries its name
// in the standard (WB3 ... WB16), so it can be checked against the text of the annex.
#include "toolkit/text/word_breaks.h"

#include "base/utf8.h"

#include <algorithm>
#include <cstdint>

namespace toolkit::text {

namespace {

enum WordBreak : std::uint8_t {
    Other, CR, LF, Newline, Extend, ZWJ, RegionalIndicator, Format, Katakana, HebrewLetter, ALetter,
    SingleQuote, DoubleQuote, MidNumLet, MidLetter, MidNum, Numeric, ExtendNumLet, WSegSpace,
};
constexpr std::uint8_t kPictographic = 0x40;

struct PropertyRange {
    char32_t first;
    char32_t last;
    std::uint8_t value;
};

constexpr PropertyRange kProperties[] = {
#include "toolkit/text/word_break_table.inc"
};

// The Word_Break value of `c`, with kPictographic added for Extended_Pictographic. Colons are not
// MidLetter, as the Unicode locale data's root tailors them (and ICU, and the platforms over it):
// "a:b" is three pieces, as a path or a time reads; only Swedish and Finnish join over a colon.
std::uint8_t propertyOf(char32_t c) {
    if (c == ':' || c == 0xFE55 || c == 0xFF1A) return Other;
    if (c < 0x80) {  // the common case, without a search
        if (c >= 'a' && c <= 'z') return ALetter;
        if (c >= 'A' && c <= 'Z') return ALetter;
        if (c >= '0' && c <= '9') return Numeric;
        if (c == ' ') return WSegSpace;
    }
    const PropertyRange* end = kProperties + sizeof kProperties / sizeof kProperties[0];
    const PropertyRange* r = std::upper_bound(kProperties, end, c, [](char32_t v, const PropertyRange& range) {
        return v < range.first;
    });
    if (r == kProperties) return Other;
    --r;
    return c <= r->last ? r->value : std::uint8_t(Other);
}

WordBreak wordBreakOf(std::uint8_t property) { return WordBreak(property & ~kPictographic); }

bool ignorable(WordBreak w) { return w == Extend || w == Format || w == ZWJ; }
bool ahLetter(WordBreak w) { return w == ALetter || w == HebrewLetter; }
bool midNumLetQ(WordBreak w) { return w == MidNumLet || w == SingleQuote; }
bool newline(WordBreak w) { return w == Newline || w == CR || w == LF; }

struct CodePoints {
    std::vector<std::uint8_t> properties;
    std::vector<std::size_t> offsets;  // where each code point begins; one more: the text's end
};

CodePoints decode(std::string_view text) {
    CodePoints out;
    for (std::size_t i = 0; i < text.size();) {
        out.offsets.push_back(i);
        out.properties.push_back(propertyOf(base::nextCodePoint(text, i)));
    }
    out.offsets.push_back(text.size());
    return out;
}

// Whether a boundary lies between code points i - 1 and i (0 < i < n).
bool breaksBefore(const std::vector<std::uint8_t>& p, std::size_t i) {
    const std::size_t n = p.size();
    const auto at = [&](std::size_t k) { return wordBreakOf(p[k]); };
    const WordBreak before = at(i - 1), after = at(i);
    if (before == CR && after == LF) return false;                                   // WB3
    if (newline(before) || newline(after)) return true;                              // WB3a, WB3b
    if (before == ZWJ && (p[i] & kPictographic)) return false;                       // WB3c
    if (before == WSegSpace && after == WSegSpace) return false;                     // WB3d
    if (ignorable(after)) return false;                                              // WB4

    // WB4 again: X (Extend | Format | ZWJ)* is X, for any X but sot and the line breaks. `l` is
    // the code point before the boundary seen that way, `ll` the one before it, `r2` the one
    // after `after`; kNone where there is none.
    constexpr std::size_t kNone = SIZE_MAX;
    const auto skipBack = [&](std::size_t k) {  // the X that owns code point k
        std::size_t j = k;
        while (j > 0 && ignorable(at(j))) --j;
        if (ignorable(at(j)) || newline(at(j))) return k;  // no X: the ignorable stands alone
        return j;
    };
    const auto previousOf = [&](std::size_t k) { return k == 0 ? kNone : skipBack(k - 1); };
    const std::size_t l = skipBack(i - 1);
    const std::size_t ll = previousOf(l);
    std::size_t r2 = i + 1;
    while (r2 < n && ignorable(at(r2))) ++r2;
    if (r2 >= n) r2 = kNone;
    const WordBreak left = at(l);
    const WordBreak leftOfLeft = ll == kNone ? Other : at(ll);
    const WordBreak afterNext = r2 == kNone ? Other : at(r2);

    if (ahLetter(left) && ahLetter(after)) return false;                                       // WB5
    if (ahLetter(left) && (after == MidLetter || midNumLetQ(after)) && ahLetter(afterNext)) return false;  // WB6
    if (ahLetter(leftOfLeft) && (left == MidLetter || midNumLetQ(left)) && ahLetter(after)) return false;  // WB7
    if (left == HebrewLetter && after == SingleQuote) return false;                            // WB7a
    if (left == HebrewLetter && after == DoubleQuote && afterNext == HebrewLetter) return false;  // WB7b
    if (leftOfLeft == HebrewLetter && left == DoubleQuote && after == HebrewLetter) return false;  // WB7c
    if (left == Numeric && after == Numeric) return false;                                     // WB8
    if (ahLetter(left) && after == Numeric) return false;                                      // WB9
    if (left == Numeric && ahLetter(after)) return false;                                      // WB10
    if (leftOfLeft == Numeric && (left == MidNum || midNumLetQ(left)) && after == Numeric) return false;  // WB11
    if (left == Numeric && (after == MidNum || midNumLetQ(after)) && afterNext == Numeric) return false;  // WB12
    if (left == Katakana && after == Katakana) return false;                                   // WB13
    if ((ahLetter(left) || left == Numeric || left == Katakana || left == ExtendNumLet) && after == ExtendNumLet)
        return false;                                                                           // WB13a
    if (left == ExtendNumLet && (ahLetter(after) || after == Numeric || after == Katakana)) return false;  // WB13b
    if (left == RegionalIndicator && after == RegionalIndicator) {                             // WB15, WB16
        // Pairs from the start of the run: no boundary inside a pair.
        std::size_t run = 0;
        for (std::size_t k = l; k != kNone && at(k) == RegionalIndicator; k = previousOf(k)) ++run;
        return run % 2 == 0;
    }
    return true;                                                                                // WB999
}

}  // namespace

std::vector<std::size_t> wordBoundaries(std::string_view text) {
    const CodePoints cps = decode(text);
    std::vector<std::size_t> out{0};
    for (std::size_t i = 1; i < cps.properties.size(); ++i)
        if (breaksBefore(cps.properties, i)) out.push_back(cps.offsets[i]);
    if (!text.empty()) out.push_back(text.size());
    return out;
}

Range wordAt(std::string_view text, std::size_t offset) {
    const std::vector<std::size_t> b = wordBoundaries(text);
    if (b.size() < 2) return Range{text.size(), text.size()};
    offset = std::min(offset, text.size() - 1);
    const std::size_t k = std::size_t(std::upper_bound(b.begin(), b.end(), offset) - b.begin());
    return Range{b[k - 1], b[k]};
}

std::size_t nextCharacter(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    std::size_t i = offset;
    const char32_t first = base::nextCodePoint(text, i);
    if (first == '\r' && i < text.size() && text[i] == '\n') return i + 1;
    // Marks and joiners extend the character; after a joiner, a pictograph joins it too.
    while (i < text.size()) {
        std::size_t j = i;
        const std::uint8_t p = propertyOf(base::nextCodePoint(text, j));
        if (wordBreakOf(p) != Extend && wordBreakOf(p) != ZWJ) break;
        i = j;
        if (wordBreakOf(p) == ZWJ && i < text.size()) {
            std::size_t k = i;
            if (propertyOf(base::nextCodePoint(text, k)) & kPictographic) i = k;
        }
    }
    return i;
}

std::size_t previousCharacter(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    // Back to a code point that nothing before it can extend (not a mark or joiner, and not a
    // pictograph a joiner could join), then forward by characters to the last boundary before
    // `offset`.
    std::size_t start = offset;
    while (start > 0) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) continue;  // inside a sequence
        std::size_t j = start;
        const std::uint8_t p = propertyOf(base::nextCodePoint(text, j));
        if (wordBreakOf(p) != Extend && wordBreakOf(p) != ZWJ && !(p & kPictographic)) break;
    }
    std::size_t last = start;
    for (std::size_t at = start; at < offset; at = nextCharacter(text, at)) last = at;
    return last;
}

}  // namespace toolkit::text
