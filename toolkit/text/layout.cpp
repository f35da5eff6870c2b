#include "toolkit/text/layout.h"

#include "toolkit/text/unicode.h"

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
std::vector<hb_script_t> scripts(const std::vector<char32_t>& text) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> out(text.size());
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
    return out;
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

}  // namespace

Layout layoutParagraph(Faces& faces, std::string_view text, float em) {
    Layout out;
    out.em = em;
    Decoded decoded = decodeUtf8(text, kMaxCodePoints);
    out.end = decoded.offsets.back();
    const std::size_t n = decoded.codePoints.size();
    if (n == 0 || !(em > 0)) return out;
    std::vector<char32_t>& shown = decoded.codePoints;
    for (char32_t& c : shown) c = shownAs(c);
    const std::vector<std::uint32_t> starts = graphemeStarts(shown);
    const std::size_t graphemes = starts.size();
    auto graphemeEnd = [&](std::size_t g) { return g + 1 < graphemes ? starts[g + 1] : std::uint32_t(n); };
    auto graphemeOf = [&](std::uint32_t i) {
        return std::size_t(std::upper_bound(starts.begin(), starts.end(), i) - starts.begin()) - 1;
    };

    // Levels, with the paragraph's direction from its first strong character.
    static_assert(sizeof(FriBidiChar) == sizeof(char32_t));
    const auto* chars = reinterpret_cast<const FriBidiChar*>(shown.data());
    const FriBidiStrIndex length = FriBidiStrIndex(n);
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n, 0);
    fribidi_get_bidi_types(chars, length, types.data());
    fribidi_get_bracket_types(chars, length, types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &base, levels.data()) == 0) {
        std::fill(levels.begin(), levels.end(), 0);
        base = FRIBIDI_PAR_LTR;
    } else if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), length, 0, base, levels.data(), nullptr,
                                    nullptr) == 0) {  // rule L1: trailing spaces take the paragraph's level
        std::fill(levels.begin(), levels.end(), FRIBIDI_IS_RTL(base) ? 1 : 0);
    }
    out.rtl = FRIBIDI_IS_RTL(base);
    types = {};
    brackets = {};

    // Script, emoji presentation and face per grapheme; default ignorables go with a neighbour.
    const std::vector<hb_script_t> script = scripts(shown);
    std::vector<FaceId> face(graphemes, kBoxFace);
    std::vector<bool> ignorable(graphemes, false);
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
    std::vector<Run> runs;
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
    std::vector<float> gx0(graphemes, std::numeric_limits<float>::infinity());
    std::vector<float> gx1(graphemes, -std::numeric_limits<float>::infinity());
    std::vector<ShapedCluster> shaped;
    const BoxShape box = boxShape(em);
    hb_buffer_t* buffer = hb_buffer_create();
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
            hb_buffer_clear_contents(buffer);
            hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            hb_buffer_set_script(buffer, run.script == HB_SCRIPT_INVALID ? HB_SCRIPT_COMMON : run.script);
            const char* language = sampleLanguage(run.script);
            hb_buffer_set_language(buffer, language ? hb_language_from_string(language, -1) : hb_language_get_default());
            hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
            unsigned flags = HB_BUFFER_FLAG_DEFAULT;
            if (run.begin == 0) flags |= HB_BUFFER_FLAG_BOT;
            if (run.end == n) flags |= HB_BUFFER_FLAG_EOT;
            hb_buffer_set_flags(buffer, hb_buffer_flags_t(flags));
            hb_buffer_add_codepoints(buffer, reinterpret_cast<const std::uint32_t*>(shown.data()), int(n), run.begin,
                                     int(run.end - run.begin));
            hb_shape(faces.shaper(run.face), buffer, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, nullptr);
            const float scale = em / float(faces.unitsPerEm(run.face));
            for (unsigned i = 0; i < count; ++i) {
                const float advance = float(position[i].x_advance) * scale;
                out.glyphs.push_back(Layout::Glyph{pen + float(position[i].x_offset) * scale,
                                                   -float(position[i].y_offset) * scale, pen, info[i].codepoint,
                                                   run.face});
                if (!shaped.empty() && shaped.back().start == info[i].cluster)
                    shaped.back().x1 = pen + advance;
                else
                    shaped.push_back(ShapedCluster{info[i].cluster, pen, pen + advance});
                pen += advance;
            }
        }
        // Each HarfBuzz cluster covers its code points up to the next cluster's start; its width
        // is shared out among the graphemes it holds, in the run's direction.
        std::vector<std::uint32_t> order(shaped.size());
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
    hb_buffer_destroy(buffer);
    out.width = pen;

    out.clusters.reserve(graphemes);
    for (std::size_t g = 0; g < graphemes; ++g)
        out.clusters.push_back(Layout::Cluster{decoded.offsets[starts[g]], decoded.offsets[graphemeEnd(g)], gx0[g],
                                               gx1[g], levels[starts[g]] % 2 == 1});
    std::vector<std::uint32_t> visual(graphemes);
    std::iota(visual.begin(), visual.end(), 0u);
    std::stable_sort(visual.begin(), visual.end(),
                     [&](std::uint32_t a, std::uint32_t b) {
                         // An empty cluster at another's left edge goes first, so the list tiles.
                         const Layout::Cluster &ca = out.clusters[a], &cb = out.clusters[b];
                         return ca.x0 < cb.x0 || (ca.x0 == cb.x0 && ca.x1 < cb.x1);
                     });
    std::vector<Layout::Cluster> sorted(graphemes);
    out.logical.assign(graphemes, 0);
    for (std::size_t v = 0; v < graphemes; ++v) {
        sorted[v] = out.clusters[visual[v]];
        out.logical[visual[v]] = std::uint32_t(v);
    }
    out.clusters = std::move(sorted);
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
