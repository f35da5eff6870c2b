// UTF-16 offsets and lines over UTF-8 text, for platform interfaces that count text in UTF-16
// code units (NSAccessibility's NSRange over an NSString), so that they convert only the range a
// client asks for rather than the whole text.
//
// Supports: characters as CharIndex counts them (base::nextCodePoint: an ill-formed sequence is one
// U+FFFD, one unit, as exportable() writes it); a code point above U+FFFF is two units; a line
// ends after each line feed, which belongs to it; offsets mapped both ways in time that follows a
// 1 KiB stretch of the text, not its length; re-indexing after a change costs what the changed
// tail costs.
// Does not: own or copy the text (the view passed to update() must stay valid until the next).
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace toolkit::access {

class Utf16Index {
public:
    // Re-indexes `text` after a change that left its first `unchanged` bytes as they were (0: all
    // of it is new).
    void update(std::string_view text, std::size_t unchanged);

    // The text's length in UTF-16 units, and its number of lines (line feeds + 1).
    std::size_t units() const { return units_; }
    std::size_t lines() const { return lines_ + 1; }

    // The unit where character `offset` starts; units() at or past the end.
    std::size_t unitOf(std::size_t offset) const;
    // The character that unit `unit` belongs to (either half of a pair gives the same one);
    // the number of characters at or past the end.
    std::size_t charOf(std::size_t unit) const;
    // The line that unit `unit` is on; the last line at or past the end.
    std::size_t lineOf(std::size_t unit) const;
    // Line `line` as units [start, end), its line feed included; {units(), units()} past the last.
    std::pair<std::size_t, std::size_t> lineRange(std::size_t line) const;

private:
    struct Mark {
        std::size_t byte;
        std::size_t chars;
        std::size_t units;
        std::size_t lines;  // line feeds before `byte`
    };
    // The position after the code point at `m`, with its counts.
    Mark next(Mark m) const;
    // The start of line `line` (line >= 1): the position just after its preceding line feed.
    Mark lineStart(std::size_t line) const;

    std::string_view text_;
    std::vector<Mark> marks_{Mark{0, 0, 0, 0}};  // a character start about every 1 KiB
    std::size_t chars_ = 0, units_ = 0, lines_ = 0;
};

}  // namespace toolkit::access
