// Writes word_break_table.inc: every code point's Word_Break property and whether it is
// Extended_Pictographic, as ranges, read from ICU's copy of the Unicode Character Database.
//
//   make_word_break_table > toolkit/text/word_break_table.inc
//
// Only a tool: the launcher does not link ICU. A test builds it and checks that the table in the
// tree is what it writes, so the table and the tool cannot drift apart.
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <cstring>

namespace {

// The Word_Break values UAX #29 uses, as ICU names them and as word_breaks.cpp's WordBreak does,
// in the same order.
const char* const kNames[] = {
    "Other", "CR", "LF", "Newline", "Extend", "ZWJ", "Regional_Indicator", "Format", "Katakana",
    "Hebrew_Letter", "ALetter", "Single_Quote", "Double_Quote", "MidNumLet", "MidLetter", "MidNum",
    "Numeric", "ExtendNumLet", "WSegSpace"};
const char* const kSymbols[] = {
    "Other", "CR", "LF", "Newline", "Extend", "ZWJ", "RegionalIndicator", "Format", "Katakana",
    "HebrewLetter", "ALetter", "SingleQuote", "DoubleQuote", "MidNumLet", "MidLetter", "MidNum",
    "Numeric", "ExtendNumLet", "WSegSpace"};
constexpr int kCount = int(sizeof kNames / sizeof kNames[0]);

// The value of `c` as an index into kNames, with 0x40 added when it is Extended_Pictographic;
// -1 for a Word_Break value UAX #29 no longer uses.
int valueOf(UChar32 c) {
    const int icu = u_getIntPropertyValue(c, UCHAR_WORD_BREAK);
    const char* name = u_getPropertyValueName(UCHAR_WORD_BREAK, icu, U_LONG_PROPERTY_NAME);
    int index = -1;
    for (int i = 0; i < kCount && name; ++i)
        if (std::strcmp(name, kNames[i]) == 0) index = i;
    if (index < 0) return -1;
    return index | (u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) ? 0x40 : 0);
}

void printRange(UChar32 first, UChar32 last, int value) {
    std::printf("    {0x%04X, 0x%04X, %s%s},\n", unsigned(first), unsigned(last), kSymbols[value & 0x3f],
                value & 0x40 ? " | kPictographic" : "");
}

}  // namespace

int main() {
    UVersionInfo version;
    char unicode[U_MAX_VERSION_STRING_LENGTH];
    u_getUnicodeVersion(version);
    u_versionToString(version, unicode);
    std::printf("// Word_Break and Extended_Pictographic of every code point, Unicode %s: ranges in order,\n"
                "// the code points between them Other. Written by make_word_break_table; do not edit.\n",
                unicode);
    UChar32 first = 0;
    int value = valueOf(0);
    for (UChar32 c = 1; c <= 0x110000; ++c) {
        const int next = c <= 0x10FFFF ? valueOf(c) : -2;
        if (next == -1) {
            std::fprintf(stderr, "U+%04X has a Word_Break value outside UAX #29's list\n", unsigned(c));
            return 1;
        }
        if (next == value) continue;
        if (value != 0) printRange(first, c - 1, value);
        first = c;
        value = next;
    }
    return 0;
}
