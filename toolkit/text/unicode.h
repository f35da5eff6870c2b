// The Unicode facts the text engine needs beyond what HarfBuzz and FriBidi answer.
//
// Supports:
//  - decoding UTF-8 with the byte offset of every code point, by base's one rule: each maximal
//    subpart of an ill-formed sequence (overlong, surrogate, past U+10FFFF, cut short) decodes to
//    one U+FFFD;
//  - grapheme clusters close to UAX #29's extended clusters: a base with its combining marks,
//    joiners, variation selectors, emoji modifiers and tags, ZWJ emoji sequences, flag pairs;
//  - emoji presentation of a cluster after UTS #51 (presentation selectors, keycaps, flags,
//    modifiers, ZWJ and tag sequences, Emoji_Presentation code points);
//  - default ignorable code points, which never choose a font or draw a box;
//  - a sample language for a script, the one fontconfig is asked to prefer for its runs.
// Does not: segment words or lines, or hold full Unicode property tables (the emoji ranges are
// those of Unicode 15).
#pragma once

#include <hb.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace toolkit::text {

// Code points of a UTF-8 text, with where each one starts: offsets has one more entry than
// codePoints, the text's length.
struct Decoded {
    std::vector<char32_t> codePoints;
    std::vector<std::uint32_t> offsets;
};

// Decodes at most `limit` code points of `text`; the last offset is where decoding stopped.
Decoded decodeUtf8(std::string_view text, std::size_t limit = SIZE_MAX);
// The same into `out`, whose memory is reused.
void decodeUtf8(std::string_view text, Decoded& out, std::size_t limit = SIZE_MAX);

// Whether a grapheme cluster boundary lies before codePoints[i] (always before the first).
// `previous` is the state carried from codePoints[i - 1]; see nextGraphemeState.
struct GraphemeState {
    bool afterZwj = false;          // the previous code point was ZWJ after a pictograph
    bool pictographic = false;      // the cluster so far holds an extended pictograph
    int regionalIndicators = 0;     // regional indicators in a row
};
bool graphemeBoundaryBefore(char32_t previous, char32_t c, const GraphemeState& state);
GraphemeState nextGraphemeState(char32_t c, bool boundary, const GraphemeState& state);

// The start index of each grapheme cluster of `codePoints`, ascending, beginning with 0.
std::vector<std::uint32_t> graphemeStarts(const std::vector<char32_t>& codePoints);
void graphemeStarts(const std::vector<char32_t>& codePoints, std::vector<std::uint32_t>& starts);

// Whether the cluster `codePoints[begin, end)` asks for emoji presentation.
bool emojiPresentation(const char32_t* begin, const char32_t* end);

bool isExtendedPictographic(char32_t c);
bool isEmojiPresentation(char32_t c);
bool isDefaultIgnorable(char32_t c);
// Marks and other code points that never begin a cluster of their own.
bool extendsCluster(char32_t c);

// A language written in `script`, for shaping its runs; nullptr for none (as for Latin and Han).
const char* sampleLanguage(hb_script_t script);

// The language runs of `script` are given when faces are chosen for them: the desktop's own
// (nullptr) when its language is written in that script or is not known to us (C and POSIX
// locales included), else the script's sample language, so that fontconfig prefers faces made
// for it. `desktop` is the locale's language code ("en", "de", "c", ...).
const char* fontLanguage(hb_script_t script, const char* desktop);
// The desktop's language code from LC_ALL, LC_CTYPE or LANG, lower case ("c" when none is set).
const char* desktopLanguage();

}  // namespace toolkit::text
