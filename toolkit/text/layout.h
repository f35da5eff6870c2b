// One paragraph of text on one line, shaped: glyphs in visual order with their positions, and
// the grapheme clusters that hit-testing, carets and selections work with.
//
// Supports:
//  - the Unicode Bidirectional Algorithm (FriBidi) with the base direction of the first strong
//    character (left to right without one), runs reordered by level;
//  - runs split by bidi level, script (Common and Inherited code points join their neighbours),
//    emoji presentation and face, each face chosen per cluster (marks, joiners and selectors stay
//    with their base), each run shaped by HarfBuzz with its neighbours as context;
//  - one box for each cluster no installed face has; U+FFFD in place of C0 controls and DEL, and
//    of each byte of ill-formed UTF-8;
//  - clusters by grapheme (a ligature's width shared out among the graphemes it joins), mapped to
//    the exact byte ranges of the text as given, whatever the visual order;
//  - at most kMaxCodePoints code points per paragraph: the rest is neither shaped nor drawn.
// Does not: wrap, justify, apply font features, or draw (see text.h).
#pragma once

#include "toolkit/text/faces.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace toolkit::text {

// The longest paragraph shaped, in code points; a name of 100,000 characters fits.
inline constexpr std::size_t kMaxCodePoints = 1 << 17;

struct AtlasGlyph;

// The face of a box drawn for a cluster no face has.
inline constexpr FaceId kBoxFace = kNoFace;

// Sizes of the box, in device pixels, for an em of `em` pixels.
struct BoxShape {
    float width, height, stroke, advance, left;
};
BoxShape boxShape(float em);

struct Layout {
    // A glyph at its pen position: x from the line's left edge, y down from the baseline, device
    // pixels. A box has face kBoxFace.
    struct Glyph {
        float x = 0, y = 0;
        float pen = 0;  // where the glyph's advance starts; ascending along the line
        std::uint32_t index = 0;
        FaceId face = kBoxFace;
    };
    // A grapheme cluster: its bytes [begin, end) in the text and its extent [x0, x1).
    struct Cluster {
        std::uint32_t begin = 0, end = 0;
        float x0 = 0, x1 = 0;
        bool rtl = false;
    };

    float em = 0;           // device pixels
    float width = 0;        // device pixels
    bool rtl = false;       // the paragraph's base direction
    std::uint32_t end = 0;  // bytes laid out (the text's length unless it was too long)
    std::vector<Glyph> glyphs;      // visual order, left to right
    std::vector<Cluster> clusters;  // visual order, left to right
    std::vector<std::uint32_t> logical;  // indices into clusters, in the text's order

    // Where the drawing code keeps each glyph's atlas place between frames (atlas.h), valid
    // for one atlas epoch.
    mutable std::vector<const AtlasGlyph*> placed;
    mutable const void* placedIn = nullptr;
    mutable std::uint64_t placedEpoch = 0;

    // The byte offset of the cluster edge nearest to `x`: a click there puts the caret there.
    // Left of the text: its start (end when it reads right to left); right of it: the other.
    std::uint32_t hit(float x) const;
    // The x of the caret before the cluster at byte `offset` (its leading edge), or at the end of
    // the paragraph for an offset at or past the end.
    float caretX(std::uint32_t offset) const;
    // The x-intervals that show the bytes [from, to): one or more, left to right, merged where
    // they touch. Clusters partly inside count whole.
    std::vector<std::pair<float, float>> selection(std::uint32_t from, std::uint32_t to) const;
    // Glyphs whose pen lies in [x0, x1), as a range of indices into glyphs (ink may reach a
    // little further; widen the range by an em to be safe).
    std::pair<std::size_t, std::size_t> glyphsBetween(float x0, float x1) const;
};

// Runs shaped before, kept by face, direction, script, text and context, so names that share
// words with others (and captions, and the log's fixed words) are not shaped again. Independent of
// size: glyphs and positions are in the face's units. Bounded: it starts afresh when full.
class RunCache {
public:
    struct Glyph {
        std::uint32_t index, cluster;  // cluster: code points from the run's start
        std::int32_t advance, x, y;
    };
    const std::vector<Glyph>* find(const std::u32string& key) const;
    void add(std::u32string key, std::vector<Glyph> glyphs);
    std::size_t size() const { return runs_.size(); }

    static constexpr std::size_t kMaxRunLength = 64, kMaxRuns = 4096;

private:
    std::unordered_map<std::u32string, std::vector<Glyph>> runs_;
};

// Working memory for shaping (decoded text, levels, runs, a HarfBuzz buffer), kept from one
// paragraph to the next so that shaping allocates little; let go after a long paragraph. Each
// engine owns one, so no two threads ever share it; one thread uses it at a time.
class ShapingScratch {
public:
    ShapingScratch();
    ~ShapingScratch();
    ShapingScratch(const ShapingScratch&) = delete;
    ShapingScratch& operator=(const ShapingScratch&) = delete;

    struct Buffers;  // defined in layout.cpp, for layoutParagraph
    Buffers& buffers() { return *buffers_; }

private:
    std::unique_ptr<Buffers> buffers_;
};

// Shapes `text` as one paragraph at an em of `em` device pixels, with `runs` for runs shaped
// before, in `scratch` (a fresh one for this call alone when null).
Layout layoutParagraph(Faces& faces, std::string_view text, float em, RunCache* runs = nullptr,
                       ShapingScratch* scratch = nullptr);

}  // namespace toolkit::text
