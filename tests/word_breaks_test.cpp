// Word boundaries: the pieces a double click selects, by hand for the cases a reader can check, and
// against ICU's implementation of the same rules over many random texts; character steps.
#include "toolkit/text/word_breaks.h"

#include <gtest/gtest.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <random>
#include <string>
#include <vector>

namespace {

using toolkit::text::Range;
using toolkit::text::wordAt;
using toolkit::text::wordBoundaries;

// The pieces of `text` between boundaries, for readable failures.
std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> out;
    const std::vector<std::size_t> b = wordBoundaries(text);
    for (std::size_t i = 1; i < b.size(); ++i) out.push_back(text.substr(b[i - 1], b[i] - b[i - 1]));
    return out;
}

TEST(WordBreaks, PiecesAReaderExpects) {
    using P = std::vector<std::string>;
    struct Case {
        const char* text;
        P expected;
    } cases[] = {
        {"", {}},
        {"Start Project Quasar Deep  Field", {"Start", " ", "Project", " ", "Quasar", " ", "Deep", "  ", "Field"}},
        {"can't stop", {"can't", " ", "stop"}},                      // an apostrophe inside a word
        {"3.14, 1,000", {"3.14", ",", " ", "1,000"}},               // numbers with their separators
        {"e-mail a_b x.y", {"e", "-", "mail", " ", "a_b", " ", "x.y"}},
        {"v2 2v", {"v2", " ", "2v"}},
        {"Generate Project: Orbit", {"Generate", " ", "Project", ":", " ", "Orbit"}},
        {"12:30 a:b", {"12", ":", "30", " ", "a", ":", "b"}},        // a colon joins nothing
        {"Cafe\xCC\x81 ok", {"Cafe\xCC\x81", " ", "ok"}},           // a combining mark stays with its letter
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\x9E\"\xD7\x90", {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", " ", "\xD7\x9E\"\xD7\x90"}},
        // A family joined by ZWJ and a flag pair are one piece each; two flags are two.
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
         {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", " ", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"}},
        {"a\r\nb", {"a", "\r\n", "b"}},
        {"\xFF\xFEok", {"\xFF", "\xFE", "ok"}},                     // ill-formed bytes: one piece each
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pieces(c.text), c.expected);
    }
}

TEST(WordBreaks, WordAtFindsThePieceHoldingAByte) {
    const std::string text = "Start Project  Orbit";
    EXPECT_EQ(wordAt(text, 0), (Range{0, 5}));
    EXPECT_EQ(wordAt(text, 4), (Range{0, 5}));
    EXPECT_EQ(wordAt(text, 5), (Range{5, 6}));     // the space
    EXPECT_EQ(wordAt(text, 8), (Range{6, 13}));
    EXPECT_EQ(wordAt(text, 13), (Range{13, 15}));  // a run of spaces is one piece
    EXPECT_EQ(wordAt(text, 19), (Range{15, 20}));
    EXPECT_EQ(wordAt(text, 20), (Range{15, 20}));  // at the end: the last piece
    EXPECT_EQ(wordAt(text, 999), (Range{15, 20}));
    EXPECT_EQ(wordAt("", 0), (Range{0, 0}));
}

TEST(WordBreaks, CharacterStepsKeepMarksAndJoinedPictographs) {
    // "e" + combining acute, a ZWJ pair of emoji, "x".
    const std::string text = "e\xCC\x81\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9x";
    const std::vector<std::size_t> stops = {0, 3, 14, 15};
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        EXPECT_EQ(toolkit::text::nextCharacter(text, stops[i]), stops[i + 1]);
        EXPECT_EQ(toolkit::text::previousCharacter(text, stops[i + 1]), stops[i]);
    }
    EXPECT_EQ(toolkit::text::nextCharacter(text, text.size()), text.size());
    EXPECT_EQ(toolkit::text::previousCharacter(text, 0), 0u);
}

// ICU's boundaries for `text` (its default word rules, the same UAX #29), as UTF-8 offsets.
std::vector<std::size_t> icuBoundaries(const std::string& text) {
    UErrorCode error = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), std::int64_t(text.size()), &error);
    UBreakIterator* words = ubrk_open(UBRK_WORD, "", nullptr, 0, &error);
    ubrk_setUText(words, utext, &error);
    std::vector<std::size_t> out;
    for (int b = ubrk_first(words); b != UBRK_DONE; b = ubrk_next(words)) out.push_back(std::size_t(b));
    ubrk_close(words);
    utext_close(utext);
    EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
    return out;
}

TEST(WordBreaks, AgreeWithIcuOnRandomTexts) {
    // Code points of every Word_Break value, from scripts ICU segments by rules alone (it uses
    // dictionaries for Han, Kana, Hangul and Thai).
    const char* const pool[] = {
        "a", "Z", "\xC3\xA9", "\xD0\xB6", "\xCE\xBB",             // letters
        "\xD7\x90", "\xD7\x91",                                    // Hebrew letters
        "0", "7", "\xD9\xA3",                                      // digits
        " ", " ", "\xE3\x80\x80", "\t",                           // spaces
        "'", "\"", ".", ",", ":", ";", "-", "_", "\xE2\x80\x99", "\xEF\xBC\x8E", "\xE2\x80\xAF",
        "\xCC\x81", "\xE2\x80\x8D", "\xC2\xAD",                   // a mark, ZWJ, a format character
        "\xF0\x9F\x98\x80", "\xE2\x9D\xA4", "\xF0\x9F\x8F\xBB",   // pictographs, a skin tone
        "\xF0\x9F\x87\xAB", "\xF0\x9F\x87\xB7",                   // regional indicators
        "\r", "\n", "\xC2\x85", "\xE2\x80\xA8",                   // line breaks
    };
    std::mt19937 random(29);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof pool / sizeof pool[0] - 1), length(1, 12);
    int mismatches = 0;
    for (int i = 0; i < 20000 && mismatches < 10; ++i) {
        std::string text;
        for (std::size_t n = length(random); n > 0; --n) text += pool[pick(random)];
        if (wordBoundaries(text) != icuBoundaries(text)) {
            ++mismatches;
            ADD_FAILURE() << "boundaries differ for: " << ::testing::PrintToString(text);
        }
    }
}

}  // namespace
