// Simple case folding against ICU's, for every code point; and prefixes matched under it as a
// name shows (ill-formed bytes and controls read as U+FFFD).
#include "base/case_fold.h"

#include <unicode/uchar.h>

#include <gtest/gtest.h>

namespace {

TEST(CaseFold, EveryCodePointFoldsAsIcuFoldsIt) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(base::simpleFold(c), char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT))) << std::hex << unsigned(c);
    EXPECT_EQ(base::simpleFold(0x110000), char32_t(0x110000));
}

TEST(CaseFold, PrefixesMatchUnderFolding) {
    struct Case {
        const char* text;
        std::u32string prefix;  // folded
        bool starts;
    } cases[] = {
        {"Orbit", U"orb", true},
        {"ORBIT", U"orbit", true},
        {"Orbit", U"orbits", false},
        {"Orbit", U"", true},
        {"", U"o", false},
        {"\xCE\xA3\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82", U"\u03C3\u03AF", true},  // Σίσυφος, Σ folds to σ
        {"\xE2\x84\xAA" "elvin", U"ke", true},              // the Kelvin sign folds to k
        {"\xC5\xBF" "tar", U"st", true},                     // long s folds to s
        {"Stra\xC3\x9F" "e", U"strasse", false},             // ß is not ss under simple folding
        {"\xD0\x9A\xD0\xB2\xD0\xB0\xD0\xB7\xD0\xB0\xD1\x80", U"\u043A\u0432", true},  // Квазар
        {"\xF0\x90\x90\x80x", U"\U00010428", true},          // Deseret, outside the BMP
        {"\x07" "Bell", U"\uFFFDb", true},                   // a control shows as U+FFFD
        {"\xFF" "x", U"\uFFFDx", true},                      // so does a stray byte
        {"\xE2\x84", U"\uFFFD", true},                       // and a cut sequence
    };
    for (const Case& c : cases) EXPECT_EQ(base::startsWithFolded(c.text, c.prefix), c.starts) << c.text;
}

}  // namespace
