// A node's text kept for a UTF-16 backend: refreshed when it changed, and unit ranges turned into
// characters and bytes.
#include "toolkit/access/utf16_text.h"

#include <algorithm>

namespace toolkit::access {

bool Utf16Text::refresh(const Text& text) {
    const std::string_view now = text.accessText();
    chars_ = &text.accessChars();
    const bool told = indexed_ && unchanged_ != kNothingChanged;
    if (indexed_ && !told && now.data() == seen_.data() && now.size() == seen_.size()) return false;
    // Told what changed: only the tail is counted again; otherwise all of it.
    index_.update(now, told ? chars_->byteOf(unchanged_) : 0);
    indexed_ = true;
    seen_ = now;
    unchanged_ = kNothingChanged;
    return true;
}

std::pair<std::size_t, std::size_t> Utf16Text::chars(std::size_t start, std::size_t length) const {
    const std::size_t units = index_.units();
    start = std::min(start, units);
    length = std::min(length, units - start);
    if (length == 0) {
        const std::size_t at = index_.charOf(start);
        return {at, at};
    }
    return {index_.charOf(start), index_.charOf(start + length - 1) + 1};
}

std::pair<std::size_t, std::size_t> Utf16Text::units(std::size_t first, std::size_t last) const {
    return {index_.unitOf(first), index_.unitOf(std::max(first, last))};
}

Utf16Text::Slice Utf16Text::slice(std::size_t start, std::size_t length) const {
    const std::size_t units = index_.units();
    start = std::min(start, units);
    length = std::min(length, units - start);
    Slice s;
    if (length == 0 || !chars_) return s;
    const auto [first, last] = chars(start, length);
    s.from = chars_->byteOf(first);
    s.to = chars_->byteOf(last);
    s.skip = start - index_.unitOf(first);
    s.length = length;
    return s;
}

}  // namespace toolkit::access
