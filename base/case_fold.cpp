// Simple case folding looked up in the generated runs (case_fold_table.inc), and prefixes matched
// under it.
#include "base/case_fold.h"

#include "base/utf8.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace base {

namespace {

struct Run {
    char32_t first, last;
    std::uint8_t stride;
    std::int32_t delta;
};

constexpr Run kRuns[] = {
#include "base/case_fold_table.inc"
};

}  // namespace

char32_t simpleFold(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // The first run that ends at or after `c`.
    const Run* run = std::lower_bound(std::begin(kRuns), std::end(kRuns), c,
                                      [](const Run& r, char32_t v) { return r.last < v; });
    if (run == std::end(kRuns) || c < run->first || (c - run->first) % run->stride != 0) return c;
    return char32_t(std::int32_t(c) + run->delta);
}

bool startsWithFolded(std::string_view text, std::u32string_view prefix) {
    std::size_t i = 0;
    for (char32_t wanted : prefix) {
        if (i >= text.size()) return false;
        char32_t c = nextCodePoint(text, i);
        if (c < 0x20 || c == 0x7F) c = kReplacementCharacter;
        if (simpleFold(c) != wanted) return false;
    }
    return true;
}

}  // namespace base
