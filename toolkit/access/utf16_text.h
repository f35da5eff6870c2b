// A node's text as a UTF-16 backend (NSAccessibility) keeps it between queries: its Utf16Index,
// brought up to date only when the text changed, and the arithmetic that turns the backend's unit
// ranges into the characters and bytes they touch, so that the backend converts only those.
//
// Supports: changes told through changedFrom() (only the tail after them is counted again); a
// change nobody told of (the text moved or resized) found and counted whole; unit ranges clipped
// to the text, a range that starts or ends inside a surrogate pair widened to the whole character
// and the units to skip at its front given.
// Does not: own the text (the node does), or make platform strings.
#pragma once

#include "toolkit/access/accessible.h"
#include "toolkit/access/utf16_index.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string_view>
#include <utility>

namespace toolkit::access {

class Utf16Text {
public:
    // The text changed from character `offset` on (as a listener's text notices say).
    void changedFrom(std::size_t offset) { unchanged_ = std::min(unchanged_, offset); }
    // Brings the index up to date with `text`; true when the text changed since the last call,
    // so that whatever was made of the old text is stale.
    bool refresh(const Text& text);
    const Utf16Index& index() const { return index_; }

    // What units [start, start + length) of the text touch, clipped to it: the bytes of the
    // characters [from, to), which the platform converts, the units of that conversion to skip
    // at the front, and how many to keep.
    struct Slice {
        std::size_t from = 0, to = 0;
        std::size_t skip = 0, length = 0;
    };
    Slice slice(std::size_t start, std::size_t length) const;
    // The characters [first, last) that units [start, start + length) touch, clipped to the text.
    std::pair<std::size_t, std::size_t> chars(std::size_t start, std::size_t length) const;
    // Characters [first, last) as units [start, end).
    std::pair<std::size_t, std::size_t> units(std::size_t first, std::size_t last) const;

private:
    static constexpr std::size_t kNothingChanged = std::numeric_limits<std::size_t>::max();

    Utf16Index index_;
    const CharIndex* chars_ = nullptr;  // the text's, as of the last refresh()
    std::string_view seen_;             // the text as last indexed
    bool indexed_ = false;
    std::size_t unchanged_ = kNothingChanged;  // characters kept by the changes told since then
};

}  // namespace toolkit::access
