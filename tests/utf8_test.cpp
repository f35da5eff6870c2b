// The one UTF-8 decoder: well-formed input decodes exactly; each maximal subpart of an ill-formed
// sequence becomes one U+FFFD, as Unicode recommends.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<char32_t> decodeAll(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) out.push_back(base::nextCodePoint(text, i));
    return out;
}

TEST(Utf8, DecodesAndReplacesMaximalSubparts) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<char32_t> expected;
    } cases[] = {
        {"ASCII and every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {U'a', 0xE9, 0x20AC, 0x1F600}},
        {"lone continuation bytes", "\x80\xBF", {0xFFFD, 0xFFFD}},
        {"truncated three-byte sequence is one subpart", "\xE2\x82z", {0xFFFD, U'z'}},
        {"overlong two-byte form", "\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"overlong three-byte form", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"truncated at the end", "\xF0\x9F\x98", {0xFFFD}},
        {"invalid lead bytes", "\xF5\xFF", {0xFFFD, 0xFFFD}},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeAll(c.bytes), c.expected) << c.what;
}

TEST(Utf8, EncodesAndValidates) {
    std::string out;
    for (char32_t c : {U'a', char32_t(0xE9), char32_t(0x20AC), char32_t(0x20BB7)}) base::appendUtf8(out, c);
    EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\xA0\xAE\xB7");
    EXPECT_EQ(base::validUtf8(out), out);
    EXPECT_EQ(base::validUtf8("x\xE2\x82y\xEF\xBF\xBD"), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

// What a text shows: U+FFFD for each control character, DEL and ill-formed sequence, one
// character for one, line feeds kept only where they end lines; and text for C strings, which
// loses nothing after a NUL.
TEST(Utf8, ShownTextAndTextWithoutNul) {
    const std::string controls("\a\t\x1B[1m\x7F\0\n\xC2\xA0\xE2\x82!", 14);
    EXPECT_EQ(base::shownText(controls),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD[1m\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xC2\xA0\xEF\xBF\xBD!");
    EXPECT_EQ(base::shownText(controls, true),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD[1m\xEF\xBF\xBD\xEF\xBF\xBD\n\xC2\xA0\xEF\xBF\xBD!");
    EXPECT_EQ(decodeAll(base::shownText(controls)).size(), decodeAll(controls).size());
    EXPECT_EQ(base::shownText("\xEF\xBF\xBD \xEF\xBF\xBF"), "\xEF\xBF\xBD \xEF\xBF\xBF");  // characters stay
    EXPECT_EQ(base::shownAs(U'\x1F'), char32_t(0xFFFD));
    EXPECT_EQ(base::shownAs(U' '), U' ');

    EXPECT_EQ(base::withoutNul(std::string("Nul\0After\n\0", 11)), "Nul\xEF\xBF\xBD" "After\n\xEF\xBF\xBD");
    EXPECT_EQ(base::withoutNul("\t\x1B\xFF"), "\t\x1B\xFF");  // only NUL changes
}

}  // namespace
