// Word boundaries and character steps in a line of UTF-8, for selecting text by words and for
// moving through it with the keyboard.
//
// Supports: the default word boundaries of Unicode's text segmentation (UAX #29, rules WB1 to
// WB999, Unicode 15 properties from word_break_table.inc, with the root locale's tailoring that a
// colon does not join letters), so that "can't", "3.14", "e-mail"'s halves, emoji ZWJ sequences
// and flag pairs each stay one piece and runs of spaces one piece;
// the piece that holds a byte; the next and previous character, a code point with the marks and
// joiners that extend it. Ill-formed bytes count as U+FFFD each.
// Does not: segment by dictionary (runs of Han, Hiragana or Thai break between every letter, as the
// default rules say), or tailor for a language.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace toolkit::text {

// Every word boundary of `text` as a byte offset, ascending: 0 first and text.size() last (just 0
// for an empty text).
std::vector<std::size_t> wordBoundaries(std::string_view text);

// Bytes [begin, end) of a text.
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const Range&) const = default;
};

// The piece between two word boundaries that holds byte `offset` (a word, a run of spaces, a mark
// of punctuation); for an offset at or past the end, the last piece.
Range wordAt(std::string_view text, std::size_t offset);

// The boundary after the character that begins at `offset` (text.size() at most), and the one
// before `offset` (0 at least).
std::size_t nextCharacter(std::string_view text, std::size_t offset);
std::size_t previousCharacter(std::string_view text, std::size_t offset);

}  // namespace toolkit::text
