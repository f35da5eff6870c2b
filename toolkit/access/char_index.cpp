// Text as nodes give it out: the shown form of a string, and character offsets into it.
#include "toolkit/access/accessible.h"

#include "base/utf8.h"

#include <algorithm>
#include <iterator>

namespace toolkit::access {

namespace {

// A character start about every this many bytes.
constexpr std::size_t kMarkSpacing = 1024;

}  // namespace

std::string exportable(std::string_view text, bool multiLine) { return base::shownText(text, multiLine); }

void CharIndex::update(std::string_view text, std::size_t unchanged) {
    text_ = text;
    unchanged = std::min(unchanged, text.size());
    // Marks at or before the unchanged prefix's end stay; the last of them may sit where a
    // character had been cut off, so decoding restarts from it.
    while (marks_.size() > 1 && marks_.back().byte > unchanged) marks_.pop_back();
    if (unchanged == 0) marks_.assign(1, Mark{0, 0});
    std::size_t at = marks_.back().byte;
    std::size_t chars = marks_.back().chars;
    std::size_t nextMark = at + kMarkSpacing;
    while (at < text.size()) {
        if (at >= nextMark) {
            marks_.push_back(Mark{at, chars});
            nextMark = at + kMarkSpacing;
        }
        base::nextCodePoint(text, at);
        ++chars;
    }
    chars_ = chars;
}

std::size_t CharIndex::byteOf(std::size_t offset) const {
    if (offset >= chars_) return text_.size();
    auto mark = std::prev(std::upper_bound(marks_.begin(), marks_.end(), offset,
                                           [](std::size_t o, const Mark& m) { return o < m.chars; }));
    std::size_t at = mark->byte;
    for (std::size_t c = mark->chars; c < offset; ++c) base::nextCodePoint(text_, at);
    return at;
}

std::size_t CharIndex::charOf(std::size_t offset) const {
    if (offset >= text_.size()) return chars_;
    auto mark = std::prev(std::upper_bound(marks_.begin(), marks_.end(), offset,
                                           [](std::size_t o, const Mark& m) { return o < m.byte; }));
    std::size_t at = mark->byte;
    std::size_t chars = mark->chars;
    while (true) {
        std::size_t next = at;
        base::nextCodePoint(text_, next);
        if (next > offset) return chars;
        at = next;
        ++chars;
    }
}

}  // namespace toolkit::access
