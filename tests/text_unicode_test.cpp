// The engine's own Unicode rules: grapheme clusters, emoji presentation and UTF-8 decoding.
#include "toolkit/text/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace toolkit::text;

struct Clusters {
    const char* text;
    std::vector<std::uint32_t> starts;  // code point indices
};

TEST(Unicode, GraphemeClusters) {
    const Clusters cases[] = {
        {"abc", {0, 1, 2}},
        {"e\u0301x", {0, 2}},                              // a mark stays with its base
        {"\U0001F469\u200D\U0001F4BB!", {0, 3}},            // ZWJ sequence
        {"\U0001F44D\U0001F3FD", {0}},                      // skin tone
        {"\U0001F1EF\U0001F1F5\U0001F1EB", {0, 2}},         // a flag, then a lone indicator
        {"1\uFE0F\u20E3", {0}},                             // keycap
        {"\U0001F3F4\U000E0067\U000E0062\U000E007F", {0}},  // subdivision flag with tags
        {"\u1100\u1161\u11A8\uAC00", {0, 3}},               // conjoining jamo, then a syllable
        {"a\x01\u0301", {0, 1, 2}},                         // a control stands alone
        {"\u200Dx", {0, 1}},                                // a ZWJ after nothing pictographic
    };
    for (const Clusters& c : cases) {
        EXPECT_EQ(graphemeStarts(decodeUtf8(c.text).codePoints), c.starts) << c.text;
    }
}

struct Presentation {
    std::u32string cluster;
    bool emoji;
};

TEST(Unicode, EmojiPresentation) {
    const Presentation cases[] = {
        {U"\U0001F680", true},          // rocket: emoji by default
        {U"\u2764", false},             // heart: text by default
        {U"\u2764\uFE0F", true},        // ... unless asked for emoji
        {U"\U0001F680\uFE0E", false},   // and the other way round
        {U"#\uFE0F\u20E3", true},       // keycap
        {U"\u261D\U0001F3FB", true},    // a modifier after a pictograph
        {U"\U0001F1EF\U0001F1F5", true},
        {U"a", false},
        {U"1", false},
        {U"\u00A9", false},
    };
    for (const Presentation& c : cases)
        EXPECT_EQ(emojiPresentation(c.cluster.data(), c.cluster.data() + c.cluster.size()), c.emoji)
            << std::hex << unsigned(c.cluster[0]);
}

TEST(Unicode, DecodingKeepsEveryBytesOffset) {
    // Overlong, surrogate, past U+10FFFF: each byte that cannot start or go on a sequence is a
    // U+FFFD of its own; a sequence cut short ("\xE2\x82" before "b") is one.
    const std::string text = "a\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xE2\x82" "b\xF0\xA0\xAE\xB7";
    const Decoded d = decodeUtf8(text);
    ASSERT_EQ(d.codePoints.size(), d.offsets.size() - 1);
    EXPECT_EQ(d.offsets.back(), text.size());
    EXPECT_EQ(d.codePoints.front(), U'a');
    EXPECT_EQ(d.codePoints.back(), char32_t(0x20BB7));
    EXPECT_EQ(d.codePoints[d.codePoints.size() - 2], U'b');
    // 2 + 3 + 4 + 1 replacements between "a" and "b", each at the byte where it starts.
    ASSERT_EQ(d.codePoints.size(), 1u + 10u + 2u);
    for (std::size_t i = 1; i <= 10; ++i) {
        EXPECT_EQ(d.codePoints[i], char32_t(0xFFFD));
        EXPECT_EQ(d.offsets[i], i);
    }
    EXPECT_EQ(d.offsets[11], 12u);  // "b", after the two bytes of the cut sequence
    EXPECT_EQ(decodeUtf8(text, 3).offsets.back(), 3u);
}

}  // namespace
