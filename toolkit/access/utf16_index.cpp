// The UTF-16 index: unit offsets and line starts over UTF-8 text, counted again only past a change.
#include "toolkit/access/utf16_index.h"

#include "base/utf8.h"

#include <algorithm>
#include <iterator>

namespace toolkit::access {

namespace {

constexpr std::size_t kMarkSpacing = 1024;

}  // namespace

Utf16Index::Mark Utf16Index::next(Mark m) const {
    const char32_t c = base::nextCodePoint(text_, m.byte);
    ++m.chars;
    m.units += c > 0xFFFF ? 2 : 1;
    if (c == U'\n') ++m.lines;
    return m;
}

void Utf16Index::update(std::string_view text, std::size_t unchanged) {
    text_ = text;
    unchanged = std::min(unchanged, text.size());
    // Marks inside the unchanged prefix stay. One at its very end goes too: how the bytes before it
    // decode may hang on the first changed byte (an ill-formed sequence's extent does).
    while (marks_.size() > 1 && marks_.back().byte >= unchanged) marks_.pop_back();
    if (unchanged == 0) marks_.assign(1, Mark{0, 0, 0, 0});
    Mark at = marks_.back();
    std::size_t nextMark = at.byte + kMarkSpacing;
    while (at.byte < text.size()) {
        if (at.byte >= nextMark) {
            marks_.push_back(at);
            nextMark = at.byte + kMarkSpacing;
        }
        at = next(at);
    }
    chars_ = at.chars;
    units_ = at.units;
    lines_ = at.lines;
}

std::size_t Utf16Index::unitOf(std::size_t offset) const {
    if (offset >= chars_) return units_;
    Mark m = *std::prev(std::upper_bound(marks_.begin(), marks_.end(), offset,
                                         [](std::size_t o, const Mark& k) { return o < k.chars; }));
    while (m.chars < offset) m = next(m);
    return m.units;
}

std::size_t Utf16Index::charOf(std::size_t unit) const {
    if (unit >= units_) return chars_;
    Mark m = *std::prev(std::upper_bound(marks_.begin(), marks_.end(), unit,
                                         [](std::size_t u, const Mark& k) { return u < k.units; }));
    for (;;) {
        const Mark after = next(m);
        if (after.units > unit) return m.chars;
        m = after;
    }
}

std::size_t Utf16Index::lineOf(std::size_t unit) const {
    if (unit >= units_) return lines_;
    Mark m = *std::prev(std::upper_bound(marks_.begin(), marks_.end(), unit,
                                         [](std::size_t u, const Mark& k) { return u < k.units; }));
    for (;;) {
        const Mark after = next(m);
        if (after.units > unit) return m.lines;  // a line feed counts on the line it ends
        m = after;
    }
}

Utf16Index::Mark Utf16Index::lineStart(std::size_t line) const {
    // The last mark with fewer line feeds before it than `line`: the line starts after it.
    Mark m = *std::prev(std::lower_bound(marks_.begin(), marks_.end(), line,
                                         [](const Mark& k, std::size_t l) { return k.lines < l; }));
    while (m.lines < line) m = next(m);
    return m;
}

std::pair<std::size_t, std::size_t> Utf16Index::lineRange(std::size_t line) const {
    if (line > lines_) return {units_, units_};
    const std::size_t start = line == 0 ? 0 : lineStart(line).units;
    const std::size_t end = line == lines_ ? units_ : lineStart(line + 1).units;
    return {start, end};
}

}  // namespace toolkit::access
