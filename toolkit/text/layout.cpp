// Paragraph layout: itemising by direction (FriBidi) and script, shaping runs with HarfBuzz, and
// the visual order of glyphs and clusters.
#include "toolkit/text/layout.h"

#include "toolkit/text/unicode.h"

#include "base/utf8.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace toolkit::text {

BoxShape boxShape(float em) {
    BoxShape b;
    b.stroke = std::max(1.0f, std::round(em / 14.0f));
    b.width = std::max(4.0f, std::round(em * 0.5f));
    b.height = std::max(6.0f, std::round(em * 0.72f));
    b.left = std::max(1.0f, std::round(em * 0.08f));
    b.advance = b.width + 2 * b.left;
    return b;
}

namespace {

// A run: code points [begin, end) of one bidi level, script and face.
struct Run {
    std::uint32_t begin, end;
    FriBidiLevel level;
    hb_script_t script;
    FaceId face;
};

bool weakScript(hb_script_t s) {
    return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

// Each code point's script, Common and Inherited ones taking the script before them (or after,
// at the start), so punctuation and spaces shape with their words.
void scripts(const std::vector<char32_t>& text, std::vector<hb_script_t>& out) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    out.assign(text.size(), HB_SCRIPT_COMMON);
    hb_script_t last = HB_SCRIPT_INVALID;
    std::size_t pending = 0;  // leading weak code points, given the first real script
    for (std::size_t i = 0; i < text.size(); ++i) {
        hb_script_t s = hb_unicode_script(unicode, text[i]);
        if (weakScript(s)) {
            out[i] = last;
            if (last == HB_SCRIPT_INVALID) pending = i + 1;
        } else {
            if (last == HB_SCRIPT_INVALID)
                for (std::size_t k = 0; k < pending; ++k) out[k] = s;
            out[i] = last = s;
        }
    }
    if (last == HB_SCRIPT_INVALID) std::fill(out.begin(), out.end(), HB_SCRIPT_COMMON);
}

// Reverses runs from the highest level down to the lowest odd one (rule L2).
void reorder(std::vector<Run>& runs) {
    if (runs.empty()) return;
    FriBidiLevel highest = 0, lowestOdd = std::numeric_limits<FriBidiLevel>::max();
    for (const Run& r : runs) {
        highest = std::max(highest, r.level);
        if (r.level % 2) lowestOdd = std::min(lowestOdd, r.level);
    }
    for (int level = highest; level >= int(lowestOdd) && level > 0; --level)
        for (std::size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < runs.size() && runs[j].level >= level) ++j;
            std::reverse(runs.begin() + std::ptrdiff_t(i), runs.begin() + std::ptrdiff_t(j));
            i = j;
        }
}

// One HarfBuzz cluster of a run: its first code point and its extent.
struct ShapedCluster {
    std::uint32_t start;
    float x0, x1;
};

struct Scratch {
    Decoded decoded;
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiBracketType> brackets;
    std::vector<FriBidiLevel> levels;
    std::vector<hb_script_t> scripts;
    std::vector<FaceId> faces;
    std::vector<char> ignorable, boundary;
    std::vector<Run> runs;
    std::vector<float> x0, x1;
    std::vector<ShapedCluster> shaped;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
    std::vector<std::uint32_t> order, visual, starts;
    std::vector<Layout::Cluster> clusters;
};

// Whether `c` is right to left, or an explicit direction control: without any of them a paragraph
// is left to right throughout.
bool mayTurnRightToLeft(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F || c == 0x061C ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}


// Shapes code points [begin, end) of `run` (from the cache when they were shaped before) and
// appends their glyphs at `pen`, with the extent of each HarfBuzz cluster.
void placeRun(Faces& faces, RunCache* cache, hb_buffer_t* buffer, const std::vector<char32_t>& shown,
              std::uint32_t begin, std::uint32_t end, const Run& run, float scale, float& pen,
              std::vector<Layout::Glyph>& glyphsOut, std::vector<ShapedCluster>& shaped) {
    const std::size_t n = shown.size();
    const bool rtl = run.level % 2;
    // The cache's key: face, script, direction and the text, with what shaping sees around it
    // where that can change it: not across a space, nor next to a digit (nothing joins or kerns
    // there), but where a face or script changes inside a word.
    std::u32string key;
    const std::vector<RunCache::Glyph>* glyphs = nullptr;
    const bool cacheable = cache && end - begin <= RunCache::kMaxRunLength;
    if (cacheable) {
        auto digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
        auto joins = [&](char32_t a, char32_t b) { return a != U' ' && b != U' ' && !digit(a) && !digit(b); };
        std::uint32_t before = 0, after = 0;
        if (begin > 0 && joins(shown[begin - 1], shown[begin]))
            while (before < 5 && before < begin && shown[begin - before - 1] != U' ') ++before;
        if (end < n && joins(shown[end - 1], shown[end]))
            while (after < 5 && end + after < n && shown[end + after] != U' ') ++after;
        key.reserve(3 + before + (end - begin) + after);
        key += char32_t(run.face);
        key += char32_t(run.script);
        key += char32_t((rtl ? 1 : 0) | before << 1 | after << 4 | (begin == 0 ? 1 << 8 : 0) | (end == n ? 1 << 9 : 0));
        key.append(shown.data() + begin - before, shown.data() + end + after);
        glyphs = cache->find(key);
    }
    std::vector<RunCache::Glyph> made;
    if (!glyphs) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, run.script == HB_SCRIPT_INVALID ? HB_SCRIPT_COMMON : run.script);
        const char* language = sampleLanguage(run.script);
        hb_buffer_set_language(buffer, language ? hb_language_from_string(language, -1) : hb_language_get_default());
        hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
        unsigned flags = HB_BUFFER_FLAG_DEFAULT;
        if (begin == 0) flags |= HB_BUFFER_FLAG_BOT;
        if (end == n) flags |= HB_BUFFER_FLAG_EOT;
        hb_buffer_set_flags(buffer, hb_buffer_flags_t(flags));
        hb_buffer_add_codepoints(buffer, reinterpret_cast<const std::uint32_t*>(shown.data()), int(n), begin,
                                 int(end - begin));
        hb_shape(faces.shaper(run.face), buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, nullptr);
        made.reserve(count);
        for (unsigned i = 0; i < count; ++i)
            made.push_back(RunCache::Glyph{info[i].codepoint, info[i].cluster - begin, position[i].x_advance,
                                           position[i].x_offset, position[i].y_offset});
        glyphs = &made;
    }
    // Advances and offsets in whole device pixels, as Pango rounds them: glyphs sit on the pixel
    // grid (crisp stems) and the spacing stays even along the line.
    for (const RunCache::Glyph& g : *glyphs) {
        const float advance = std::round(float(g.advance) * scale);
        const std::uint32_t cluster = begin + g.cluster;
        glyphsOut.push_back(Layout::Glyph{pen + std::round(float(g.x) * scale), -std::round(float(g.y) * scale), pen,
                                          g.index, run.face});
        if (!shaped.empty() && shaped.back().start == cluster)
            shaped.back().x1 = pen + advance;
        else
            shaped.push_back(ShapedCluster{cluster, pen, pen + advance});
        pen += advance;
    }
    if (cacheable && glyphs == &made) cache->add(std::move(key), std::move(made));
}

}  // namespace

const std::vector<RunCache::Glyph>* RunCache::find(const std::u32string& key) const {
    auto it = runs_.find(key);
    return it == runs_.end() ? nullptr : &it->second;
}

void RunCache::add(std::u32string key, std::vector<Glyph> glyphs) {
    if (runs_.size() >= kMaxRuns) runs_.clear();
    runs_.emplace(std::move(key), std::move(glyphs));
}

struct ShapingScratch::Buffers {
    Scratch scratch;
    hb_buffer_t* const buffer = hb_buffer_create();
    Buffers() = default;
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;
    ~Buffers() { hb_buffer_destroy(buffer); }
};

ShapingScratch::ShapingScratch() : buffers_(std::make_unique<Buffers>()) {}
ShapingScratch::~ShapingScratch() = default;

Layout layoutParagraph(Faces& faces, std::string_view text, float em, RunCache* cache, ShapingScratch* working) {
    Layout out;
    out.em = em;
    std::unique_ptr<ShapingScratch> own;
    if (!working) working = (own = std::make_unique<ShapingScratch>()).get();
    Scratch& scratch = working->buffers().scratch;
    hb_buffer_t* const buffer = working->buffers().buffer;
    Decoded& decoded = scratch.decoded;
    decodeUtf8(text, decoded, kMaxCodePoints);
    out.end = decoded.offsets.back();
    const std::size_t n = decoded.codePoints.size();
    if (n == 0 || !(em > 0)) return out;
    std::vector<char32_t>& shown = decoded.codePoints;
    for (char32_t& c : shown) c = base::shownAs(c);
    std::vector<std::uint32_t>& starts = scratch.starts;
    graphemeStarts(shown, starts);
    std::vector<char>& boundary = scratch.boundary;  // whether a grapheme starts at each code point
    boundary.assign(n, 0);
    for (std::uint32_t at : starts) boundary[at] = 1;
    const std::size_t graphemes = starts.size();
    auto graphemeEnd = [&](std::size_t g) { return g + 1 < graphemes ? starts[g + 1] : std::uint32_t(n); };
    auto graphemeOf = [&](std::uint32_t i) {
        return std::size_t(std::upper_bound(starts.begin(), starts.end(), i) - starts.begin()) - 1;
    };

    // Levels, with the paragraph's direction from its first strong character.
    static_assert(sizeof(FriBidiChar) == sizeof(char32_t));
    const auto* chars = reinterpret_cast<const FriBidiChar*>(shown.data());
    const FriBidiStrIndex length = FriBidiStrIndex(n);
    auto& types = scratch.types;
    auto& brackets = scratch.brackets;
    auto& levels = scratch.levels;
    types.assign(n, 0);
    brackets.assign(n, 0);
    levels.assign(n, 0);
    if (std::any_of(shown.begin(), shown.end(), mayTurnRightToLeft)) {
        fribidi_get_bidi_types(chars, length, types.data());
        fribidi_get_bracket_types(chars, length, types.data(), brackets.data());
    }
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (std::none_of(shown.begin(), shown.end(), mayTurnRightToLeft)) {
        base = FRIBIDI_PAR_LTR;  // every level is 0: nothing to resolve
    } else if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &base, levels.data()) == 0) {
        std::fill(levels.begin(), levels.end(), 0);
        base = FRIBIDI_PAR_LTR;
    } else if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), length, 0, base, levels.data(), nullptr,
                                    nullptr) == 0) {  // rule L1: trailing spaces take the paragraph's level
        std::fill(levels.begin(), levels.end(), FRIBIDI_IS_RTL(base) ? 1 : 0);
    }
    out.rtl = FRIBIDI_IS_RTL(base);

    // Script, emoji presentation and face per grapheme; default ignorables go with a neighbour.
    auto& script = scratch.scripts;
    scripts(shown, script);
    auto& face = scratch.faces;
    auto& ignorable = scratch.ignorable;
    face.assign(graphemes, kBoxFace);
    ignorable.assign(graphemes, 0);
    FaceId body = faces.body();
    for (std::size_t g = 0; g < graphemes; ++g) {
        const char32_t first = shown[starts[g]];
        if (isDefaultIgnorable(first)) {
            ignorable[g] = true;
            continue;
        }
        const bool emoji = emojiPresentation(shown.data() + starts[g], shown.data() + graphemeEnd(g));
        face[g] = faces.faceFor(first, script[starts[g]], emoji);
    }
    for (std::size_t g = 0; g < graphemes; ++g) {
        if (!ignorable[g]) continue;
        FaceId near = kBoxFace;
        if (g > 0 && face[g - 1] != kBoxFace) near = face[g - 1];
        for (std::size_t k = g + 1; near == kBoxFace && k < graphemes; ++k)
            if (!ignorable[k]) {
                near = face[k];
                break;
            }
        face[g] = near != kBoxFace ? near : body;
        if (face[g] == kBoxFace) face[g] = kNoFace;  // no font at all: nothing to hide it with
    }

    // Runs of one level, script and face, in visual order.
    auto& runs = scratch.runs;
    runs.clear();
    for (std::size_t g = 0; g < graphemes; ++g) {
        const std::uint32_t at = starts[g];
        const FriBidiLevel level = levels[at];
        const hb_script_t s = script[at];
        if (!runs.empty() && runs.back().level == level && runs.back().face == face[g] &&
            (runs.back().script == s || face[g] == kBoxFace))
            runs.back().end = graphemeEnd(g);
        else
            runs.push_back(Run{at, graphemeEnd(g), level, s, face[g]});
    }
    reorder(runs);

    // Shape each run; glyphs and cluster extents from the left.
    auto& gx0 = scratch.x0;
    auto& gx1 = scratch.x1;
    auto& shaped = scratch.shaped;
    gx0.assign(graphemes, std::numeric_limits<float>::infinity());
    gx1.assign(graphemes, -std::numeric_limits<float>::infinity());
    const BoxShape box = boxShape(em);
    float pen = 0;
    out.glyphs.reserve(n);
    for (const Run& run : runs) {
        const bool rtl = run.level % 2;
        shaped.clear();
        if (run.face == kBoxFace) {
            const std::size_t first = graphemeOf(run.begin), last = graphemeOf(run.end - 1);
            for (std::size_t k = 0; k <= last - first; ++k) {
                const std::size_t g = rtl ? last - k : first + k;
                out.glyphs.push_back(Layout::Glyph{pen, 0, pen, 0, kBoxFace});
                shaped.push_back(ShapedCluster{starts[g], pen, pen + box.advance});
                pen += box.advance;
            }
        } else {
            // With a cache, words (with the spaces after them) and digits shape on their own, so a word met before comes from the cache: spaces join nothing, and HarfBuzz
            // still sees the text around each piece. Without one, the run shapes whole.
            auto& words = scratch.words;
            words.clear();
            auto digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
            for (std::uint32_t at = run.begin; at < run.end;) {
                std::uint32_t end = at;
                if (!cache) {
                    end = run.end;
                } else if (digit(shown[at])) {
                    ++end;  // digits one by one: ten pieces serve every number
                } else {
                    while (end < run.end && shown[end] != U' ' && !digit(shown[end])) ++end;
                }
                while (end < run.end && shown[end] == U' ') ++end;
                // Never inside a grapheme: a keycap's digit keeps its selector and keycap mark.
                while (end < run.end && !boundary[end]) ++end;
                words.emplace_back(at, end);
                at = end;
            }
            if (rtl) std::reverse(words.begin(), words.end());
            const float scale = em / float(faces.unitsPerEm(run.face));
            for (const auto& [begin, end] : words)
                placeRun(faces, cache, buffer, shown, begin, end, run, scale, pen, out.glyphs, shaped);
        }
        // Each HarfBuzz cluster covers its code points up to the next cluster's start; its width
        // is shared out among the graphemes it holds, in the run's direction.
        auto& order = scratch.order;
        order.resize(shaped.size());
        for (std::size_t i = 0; i < shaped.size(); ++i) order[i] = shaped[i].start;
        std::sort(order.begin(), order.end());
        for (const ShapedCluster& c : shaped) {
            const auto next = std::upper_bound(order.begin(), order.end(), c.start);
            const std::uint32_t end = next == order.end() ? run.end : *next;
            if (c.start < run.begin || end <= c.start) continue;
            const std::size_t first = graphemeOf(c.start), last = graphemeOf(end - 1);
            const float share = (c.x1 - c.x0) / float(last - first + 1);
            for (std::size_t g = first; g <= last; ++g) {
                const float k = float(g - first);
                const float a = rtl ? c.x1 - (k + 1) * share : c.x0 + k * share;
                gx0[g] = std::min(gx0[g], a);
                gx1[g] = std::max(gx1[g], a + share);
            }
        }
        // A grapheme HarfBuzz gave no glyph to stands where the run's pen was.
        for (std::size_t g = graphemeOf(run.begin); g <= graphemeOf(run.end - 1); ++g)
            if (gx0[g] > gx1[g]) gx0[g] = gx1[g] = pen;
    }
    out.width = pen;

    auto& logicalOrder = scratch.clusters;
    logicalOrder.clear();
    for (std::size_t g = 0; g < graphemes; ++g)
        logicalOrder.push_back(Layout::Cluster{decoded.offsets[starts[g]], decoded.offsets[graphemeEnd(g)], gx0[g],
                                               gx1[g], levels[starts[g]] % 2 == 1});
    auto& visual = scratch.visual;
    visual.resize(graphemes);
    std::iota(visual.begin(), visual.end(), 0u);
    std::sort(visual.begin(), visual.end(), [&](std::uint32_t a, std::uint32_t b) {
        // An empty cluster at another's left edge goes first, so the list tiles.
        const Layout::Cluster &ca = logicalOrder[a], &cb = logicalOrder[b];
        if (ca.x0 != cb.x0) return ca.x0 < cb.x0;
        if (ca.x1 != cb.x1) return ca.x1 < cb.x1;
        return a < b;
    });
    out.clusters.resize(graphemes);
    out.logical.resize(graphemes);
    for (std::size_t v = 0; v < graphemes; ++v) {
        out.clusters[v] = logicalOrder[visual[v]];
        out.logical[visual[v]] = std::uint32_t(v);
    }
    if (n > 4096) scratch = Scratch();
    return out;
}

std::uint32_t Layout::hit(float x) const {
    // Beyond either edge: the paragraph's start or end, whichever lies on that side.
    if (clusters.empty() || x < clusters.front().x0) return rtl ? end : 0;
    const auto it = std::partition_point(clusters.begin(), clusters.end(), [&](const Cluster& c) { return c.x1 <= x; });
    if (it == clusters.end()) return rtl ? 0 : end;
    const Cluster& c = *it;
    if (x < (c.x0 + c.x1) * 0.5f) return c.rtl ? c.end : c.begin;
    return c.rtl ? c.begin : c.end;
}

float Layout::caretX(std::uint32_t offset) const {
    if (logical.empty()) return 0;
    if (offset >= end) {
        const Cluster& c = clusters[logical.back()];
        return c.rtl ? c.x0 : c.x1;
    }
    const auto it = std::partition_point(logical.begin(), logical.end(),
                                         [&](std::uint32_t i) { return clusters[i].begin <= offset; });
    const Cluster& c = clusters[it == logical.begin() ? logical.front() : *(it - 1)];
    return c.rtl ? c.x1 : c.x0;
}

std::vector<std::pair<float, float>> Layout::selection(std::uint32_t from, std::uint32_t to) const {
    if (from > to) std::swap(from, to);
    std::vector<std::pair<float, float>> out;
    if (from == to) return out;
    for (const Cluster& c : clusters) {
        if (c.begin >= to || c.end <= from) continue;
        if (!out.empty() && c.x0 <= out.back().second + 0.01f)
            out.back().second = std::max(out.back().second, c.x1);
        else
            out.emplace_back(c.x0, c.x1);
    }
    return out;
}

std::pair<std::size_t, std::size_t> Layout::glyphsBetween(float x0, float x1) const {
    auto first = std::partition_point(glyphs.begin(), glyphs.end(), [&](const Glyph& g) { return g.pen < x0; });
    auto last = std::partition_point(first, glyphs.end(), [&](const Glyph& g) { return g.pen < x1; });
    return {std::size_t(first - glyphs.begin()), std::size_t(last - glyphs.begin())};
}

}  // namespace toolkit::text
