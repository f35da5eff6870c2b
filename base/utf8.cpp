// UTF-8 encoding, and text made valid, shown or freed of NUL bytes by the one decoder's rule.
#include "base/utf8.h"

namespace base {

void appendUtf8(std::string& out, char32_t c) {
    char b[4];
    std::size_t n;
    if (c < 0x80) {
        b[0] = char(c), n = 1;
    } else if (c < 0x800) {
        b[0] = char(0xC0 | c >> 6), b[1] = char(0x80 | (c & 0x3F)), n = 2;
    } else if (c < 0x10000) {
        // For U+20AC the parts are 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C: the bytes E2 82 AC.
        b[0] = char(0xE0 | c >> 12), b[1] = char(0x80 | (c >> 6 & 0x3F)), b[2] = char(0x80 | (c & 0x3F)), n = 3;
    } else {
        b[0] = char(0xF0 | c >> 18), b[1] = char(0x80 | (c >> 12 & 0x3F));
        b[2] = char(0x80 | (c >> 6 & 0x3F)), b[3] = char(0x80 | (c & 0x3F)), n = 4;
    }
    out.append(b, n);
}

std::string validUtf8(std::string_view text) {
    std::string out;
    // A first guess only: one ill-formed byte becomes three, so the result may outgrow it.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        char32_t c = nextCodePoint(text, i);
        // The decoder gives U+FFFD both for ill-formed bytes and for a U+FFFD written in the text;
        // the bytes it consumed tell them apart.
        if (c == kReplacementCharacter && text.substr(start, i - start) != kReplacementUtf8)
            out += kReplacementUtf8;
        else
            out.append(text, start, i - start);
    }
    return out;
}

std::string shownText(std::string_view text, bool keepLineFeeds) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = nextCodePoint(text, i);
        // shownAs leaves U+FFFD as it is, so without the byte comparison an ill-formed sequence
        // would count as kept and be copied out raw.
        const bool kept = c == kReplacementCharacter ? text.substr(start, i - start) == kReplacementUtf8
                                                     : shownAs(c) == c || (keepLineFeeds && c == U'\n');
        if (kept) out.append(text, start, i - start);
        else out += kReplacementUtf8;
    }
    return out;
}

std::string withoutNul(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // No decoding is needed: in UTF-8 a zero byte is U+0000 itself, never part of a longer
    // sequence.
    for (char c : text) {
        if (c == '\0') out += kReplacementUtf8;
        else out += c;
    }
    return out;
}

}  // namespace base
