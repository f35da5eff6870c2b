// The text engine: paragraphs shaped and cached, measured, hit-tested and drawn from the atlas into
// draw lists.
#include "toolkit/text/engine.h"

#include "toolkit/text/unicode.h"

#include "base/utf8.h"

#include <hb.h>

#include <algorithm>
#include <cmath>

namespace toolkit::text {

// Shapes, measures and draws paragraphs, working in device pixels inside and handing out ImGui
// coordinates. setSize fixes the em, the scale and the line's measures, and renews the stamp that
// tells a caller whether a layout still fits; the constructor calls it so that a first stamp
// exists. A text passes through shape to become a Layout, and draw looks up that layout's glyphs
// in the atlas and groups them by texture before they reach the draw list. startFrame belongs
// before a frame's draws, because it may forget glyphs.
Engine::Engine(GlyphTextures* textures, AtlasLimits limits) : atlas_(faces_, textures, limits) { setSize(14, 1); }

void Engine::setSize(float em, float rasterScale) {
    // The negated comparisons refuse NaN along with zero and negative values. A refused size
    // leaves the previous size, stamp and shared layouts in force.
    if (!(em > 0) || !(rasterScale > 0) || em * rasterScale > 4096) return;
    const bool changed = em != em_ || rasterScale != rasterScale_;
    em_ = em;
    rasterScale_ = rasterScale;
    // The body face's ascender and descender make the line, in whole device pixels; the baseline
    // sits on the pixel row below the ascender.
    const FaceMetrics m = faces_.metrics(faces_.body());
    const float emPixels = em * rasterScale;
    const float span = std::max(0.5f, m.ascender - m.descender);
    // The baseline is the ascender's share of the rounded line, rounded up. With an em of 14, a
    // scale of 2 and metrics of 0.8 and -0.2, the line is 28 device pixels and the baseline
    // ceil(22.4) = 23, which gives 14 and 11.5 in ImGui coordinates.
    const float line = std::max(1.0f, std::round(emPixels * span));
    lineHeight_ = line / rasterScale;
    baseline_ = std::ceil(line * m.ascender / span) / rasterScale;
    // The constructor passes the values the members already hold, so the missing stamp is what
    // lets the first one be made. Old Generations keep their stamp's control block allocated, so a
    // new stamp cannot compare equal to theirs. Shared layouts go as well, being shaped at the old
    // size.
    if (changed || !stamp_) {
        stamp_ = std::make_shared<const char>('\0');
        shared_.clear();
    }
}

Generation Engine::generation() const {
    Generation g;
    g.stamp_ = stamp_;
    return g;
}

void Engine::setTextures(GlyphTextures* textures) { atlas_.reset(textures); }

std::shared_ptr<const Layout> Engine::shape(std::string_view text) {
    // The limit counts UTF-8 bytes, not characters: 15 bytes are shared, 16 are shaped anew on
    // each call, and keeping the result is up to the caller.
    if (text.size() > kSharedLength) return std::make_shared<const Layout>(layoutParagraph(faces_, text, em_ * rasterScale_, &runs_, &scratch_));
    std::string key(text);
    if (auto known = shared_.find(key); known != shared_.end()) return known->second;
    // Dropping the whole table is harmless to callers, whose shared pointers keep their layouts
    // alive.
    if (shared_.size() >= kSharedCount) shared_.clear();
    auto layout = std::make_shared<const Layout>(layoutParagraph(faces_, text, em_ * rasterScale_, &runs_, &scratch_));
    shared_.emplace(std::move(key), layout);
    return layout;
}

float Engine::estimateWidth(std::string_view text) {
    const float emPixels = em_ * rasterScale_;
    const float box = boxShape(emPixels).advance;
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    float width = 0;
    // Advances are asked for a run of one face's glyphs at a time (a query costs HarfBuzz a pass
    // through its font functions), and added in the text's order.
    constexpr unsigned kRun = 64;
    hb_codepoint_t glyphs[kRun];
    hb_position_t advances[kRun];
    unsigned count = 0;
    FaceId runFace = kNoFace;
    auto addRun = [&] {
        if (count == 0) return;
        hb_font_get_glyph_h_advances(faces_.shaper(runFace), count, glyphs, sizeof *glyphs, advances, sizeof *advances);
        // The fonts keep HarfBuzz's default scale of one unit per font unit, so an advance of 500
        // in a face of 1000 units per em adds 7 at 14 device pixels.
        for (unsigned i = 0; i < count; ++i)
            width += float(advances[i]) * emPixels / float(faces_.unitsPerEm(runFace));
        count = 0;
    };
    // Decoded as it goes, as decodeUtf8 would (its vectors would be two allocations per line).
    std::size_t next = 0;
    for (std::size_t n = 0; next < text.size() && n < kMaxCodePoints; ++n) {
        const char32_t c = base::shownAs(base::nextCodePoint(text, next));
        if (extendsCluster(c) || isDefaultIgnorable(c)) continue;
        const FaceId face = faces_.faceFor(c, hb_unicode_script(unicode, c), isEmojiPresentation(c));
        hb_codepoint_t glyph = 0;
        // The face was chosen by fontconfig's coverage, which the font's own character map may not
        // match, so a glyph it lacks counts as a box too.
        if (face == kNoFace || !hb_font_get_nominal_glyph(faces_.shaper(face), c, &glyph)) {
            addRun();
            width += box;
            continue;
        }
        // Must come before runFace changes, since addRun reads it, and before a 65th glyph would
        // write past the arrays.
        if (face != runFace || count == kRun) addRun();
        runFace = face;
        glyphs[count++] = glyph;
    }
    addRun();
    return width / rasterScale_;
}

std::vector<std::pair<float, float>> Engine::selection(const Layout& layout, std::uint32_t from,
                                                       std::uint32_t to) const {
    std::vector<std::pair<float, float>> out = layout.selection(from, to);
    for (auto& [a, b] : out) {
        a /= rasterScale_;
        b /= rasterScale_;
    }
    return out;
}

void Engine::drawBox(ImDrawList& list, float x, float baseline, ImU32 colour) const {
    const BoxShape b = boxShape(em_ * rasterScale_);
    const float s = rasterScale_;
    // The position arrives in device pixels and is rounded there; fill divides by the scale last,
    // so the left and bottom edges stay on the pixel grid.
    const float x0 = std::round(x + b.left), x1 = x0 + b.width;
    const float y1 = std::round(baseline), y0 = y1 - b.height;
    const float t = b.stroke;
    auto fill = [&](float ax, float ay, float bx, float by) {
        list.AddRectFilled(ImVec2(ax / s, ay / s), ImVec2(bx / s, by / s), colour);
    };
    fill(x0, y0, x1, y0 + t);
    fill(x0, y1 - t, x1, y1);
    // The sides stop short of the top and bottom strips, so a translucent colour is not laid twice
    // on the corners.
    fill(x0, y0 + t, x0 + t, y1 - t);
    fill(x1 - t, y0 + t, x1, y1 - t);
}

void Engine::draw(ImDrawList& list, const Layout& layout, ImVec2 origin, ImU32 colour) {
    if (layout.glyphs.empty()) return;
    const ImVec2 clipMin = list.GetClipRectMin(), clipMax = list.GetClipRectMax();
    if (origin.y > clipMax.y || origin.y + lineHeight_ < clipMin.y) return;
    const float s = rasterScale_;
    const float em = layout.em;
    // Glyphs whose pen is within an em or two of the clip rectangle: ink reaches that far at most.
    const auto [first, last] = layout.glyphsBetween((clipMin.x - origin.x) * s - 2 * em, (clipMax.x - origin.x) * s + em);
    const float left = origin.x * s;
    const float baseline = (origin.y + baseline_) * s;
    const ImU32 alpha = colour & IM_COL32_A_MASK;
    // The layout remembers its atlas entries between draws. They are pointers into one atlas,
    // valid for one epoch, so a change of either discards them all.
    if (layout.placedIn != &atlas_ || layout.placedEpoch != atlas_.epoch()) {
        layout.placed.assign(layout.glyphs.size(), nullptr);
        layout.placedIn = &atlas_;
        layout.placedEpoch = atlas_.epoch();
    }
    if (batches_.size() > 16) batches_.clear();  // textures of pages long gone
    for (auto& b : batches_) b.second.clear();
    std::pair<ImTextureID, std::vector<Quad>>* batch = nullptr;  // the last glyph's
    for (std::size_t i = first; i < last; ++i) {
        const Layout::Glyph& g = layout.glyphs[i];
        if (g.face == kBoxFace) {
            drawBox(list, left + g.x, baseline + g.y, colour);
            continue;
        }
        const AtlasGlyph*& a = layout.placed[i];
        // An entry left null by a full atlas is asked for again at the next draw.
        if (!a) a = atlas_.find(g.face, g.index, em);
        if (!a) {  // the atlas is full this frame
            drawBox(list, left + g.x, baseline + g.y, colour);
            continue;
        }
        if (!a->texture) continue;
        const float x = std::round(left + g.x + a->left);
        const float y = std::round(baseline + g.y - a->top);
        // Colour glyphs are tinted white, which keeps their own colours, and take only the opacity
        // of the text colour.
        Quad q{ImVec2(x / s, y / s), ImVec2((x + a->width) / s, (y + a->height) / s), a->uv0, a->uv1,
               a->colour ? (IM_COL32(255, 255, 255, 0) | alpha) : colour};
        if (!batch || batch->first != a->texture) {
            // Neighbouring glyphs mostly skip this search through the batch pointer. The insertion
            // may move the vector's elements, so the pointer is taken again afterwards.
            auto found = std::find_if(batches_.begin(), batches_.end(), [&](const auto& b) { return b.first == a->texture; });
            if (found == batches_.end()) found = batches_.insert(batches_.end(), {a->texture, {}});
            batch = &*found;
        }
        batch->second.push_back(q);
    }
    for (auto& [texture, quads] : batches_) {
        if (quads.empty()) continue;
        list.PushTextureID(texture);
        list.PrimReserve(int(quads.size()) * 6, int(quads.size()) * 4);
        for (const Quad& q : quads) list.PrimRectUV(q.p0, q.p1, q.uv0, q.uv1, q.colour);
        list.PopTextureID();
    }
}

}  // namespace toolkit::text
