// Unicode simple case folding: one code point to one code point, for matching text without regard
// to case ("Straße" and "STRASSE" do not match under it: that takes full folding).
//
// Supports: every code point Unicode folds (CaseFolding.txt's statuses C and S, from the table
// make_case_fold_table writes); whether a text begins with a prefix under folding.
// Does not: full or Turkic folding, or normalisation (a precomposed letter and its decomposed
// form differ).
#pragma once

#include <string_view>

namespace base {

// The simple case folding of `c`; `c` itself when it has none (and for anything that is not a
// code point).
char32_t simpleFold(char32_t c);

// Whether `text` (UTF-8) begins with the code points `prefix` under simple case folding, each of
// `prefix` already folded. `text` is read as shown: an ill-formed sequence, a C0 control or DEL
// reads as U+FFFD. An empty prefix begins every text.
bool startsWithFolded(std::string_view text, std::u32string_view prefix);

}  // namespace base
