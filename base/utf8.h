// UTF-8: the one decoder and encoder, with one rule for bytes that are not UTF-8.
//
// Supports: well-formed UTF-8 as Unicode defines it (no overlong forms, no surrogates, nothing
// above U+10FFFF); an ill-formed sequence becomes one U+FFFD per maximal subpart (the longest
// prefix that could still have begun a well-formed sequence, at least one byte), the practice
// Unicode recommends and the one browsers follow; the one rule for what a text shows in place of
// control characters; text made fit for interfaces that take C strings.
// Does not: normalise, validate grapheme clusters, or allocate while decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Length of the well-formed sequence that starts at p (whose byte is >= 0x80), or, when it is
// ill-formed, minus the length of its maximal subpart.
inline int utf8Sequence(const unsigned char* p, const unsigned char* end) {
    unsigned char lead = p[0];
    int length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;  // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (p + i >= end) return -i;
        unsigned char c = p[i];
        if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return -i;
    }
    return length;
}

// The code point that starts at byte `i` of `text`, advancing `i` past it; U+FFFD (and past the
// maximal subpart) for an ill-formed sequence. `i` must be below text.size().
inline char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
    const auto* end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
    if (*p < 0x80) {
        ++i;
        return *p;
    }
    int n = utf8Sequence(p, end);
    if (n < 0) {
        i += std::size_t(-n);
        return kReplacementCharacter;
    }
    i += std::size_t(n);
    char32_t c = *p & (0x7F >> n);
    for (int k = 1; k < n; ++k) c = c << 6 | (p[k] & 0x3F);
    return c;
}

// Appends the UTF-8 form of `c` (a Unicode scalar value) to `out`.
void appendUtf8(std::string& out, char32_t c);

// `text` with each ill-formed sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);

// What a text shows for `c`: U+FFFD for C0 controls and DEL, which would draw nothing or break
// the line; `c` otherwise. The text engine draws by this rule and the accessibility backends
// export by it, so a screen reader is given what the screen shows.
constexpr char32_t shownAs(char32_t c) { return c < 0x20 || c == 0x7F ? kReplacementCharacter : c; }

// `text` as it shows: shownAs for each code point, U+FFFD for each ill-formed sequence; valid
// UTF-8 with as many characters as `text` decodes to. With `keepLineFeeds`, line feeds stay (a
// multi-line text, whose lines they end).
std::string shownText(std::string_view text, bool keepLineFeeds = false);

// `text` for an interface that takes C strings (a clipboard, an X selection): each NUL becomes
// U+FFFD and every other byte stays, so nothing after a NUL is lost.
std::string withoutNul(std::string_view text);

}  // namespace base
