// The text engine: paragraphs shaped once (layout.h) and drawn from the glyph atlas (atlas.h)
// into Dear ImGui draw lists, in ImGui coordinates.
//
// Supports:
//  - one body text size (an em in ImGui coordinates) rasterised at the display's pixel density,
//    with the line height and baseline of the body face (its ascender and descender);
//  - paragraphs shaped on first use and kept until the size changes (text.h's Paragraph), short
//    ones shared between all who show the same text;
//  - drawing only the glyphs inside the draw list's clip rectangle, monochrome glyphs in the
//    given colour at whole device pixels, colour glyphs in their own colours;
//  - a width estimate from the faces' own advances, without shaping, for long texts measured
//    before they are shown;
//  - hit-testing, carets and selection intervals in ImGui coordinates.
// Whoever draws owns the engine (the window, the headless screen) and hands it to widgets in the
// DrawContext; widgets reach it through text.h only. An engine serves one thread at a time: the
// thread that makes it may hand it on (the window's is made on a preparation thread, which is
// joined first), and all its working memory, shaping's included, is its own.
// Does not: wrap lines, or draw without a texture store (it then draws boxes only).
#pragma once

#include "toolkit/text/atlas.h"
#include "toolkit/text/faces.h"
#include "toolkit/text/layout.h"

#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace toolkit::text {

// Which engine shaped a layout, and at which size (Engine::generation): a layout serves while its
// generation is its engine's current one. One engine's generations never pass for another's, even
// for an engine made later at the same address.
class Generation {
private:
    friend class Engine;
    std::weak_ptr<const void> stamp_;  // the engine's stamp at the time; expired once replaced
};

class Engine {
public:
    explicit Engine(GlyphTextures* textures = nullptr, AtlasLimits limits = {});
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Sets the em in ImGui coordinates and the device pixels per ImGui coordinate; a change
    // gives a new generation(), so paragraphs shape again.
    void setSize(float em, float rasterScale);
    // Where glyph pages go; a change forgets every glyph.
    void setTextures(GlyphTextures* textures);
    // Call once per frame before drawing.
    void startFrame() { atlas_.startFrame(); }

    float em() const { return em_; }
    float rasterScale() const { return rasterScale_; }
    // The height of a line and the baseline's distance from its top, in ImGui coordinates.
    float lineHeight() const { return lineHeight_; }
    float baseline() const { return baseline_; }
    // The current generation, and whether `g` is it.
    Generation generation() const;
    bool current(const Generation& g) const {
        return !g.stamp_.owner_before(stamp_) && !stamp_.owner_before(g.stamp_);
    }

    // `text` shaped as one paragraph at the current size. Short texts are kept and shared, so the
    // same caption on many buttons is shaped once.
    std::shared_ptr<const Layout> shape(std::string_view text);
    // About the width `text` takes, from each code point's own advance, in ImGui coordinates.
    float estimateWidth(std::string_view text);
    // Draws `layout` with its line's top-left corner at `origin`.
    void draw(ImDrawList& list, const Layout& layout, ImVec2 origin, ImU32 colour);

    // A layout's measures in ImGui coordinates; its width up to whole device pixels, so what
    // stands after a text stands on the pixel grid.
    float width(const Layout& layout) const { return std::ceil(layout.width - 0.01f) / rasterScale_; }
    std::uint32_t hit(const Layout& layout, float x) const { return layout.hit(x * rasterScale_); }
    float caretX(const Layout& layout, std::uint32_t offset) const { return layout.caretX(offset) / rasterScale_; }
    std::vector<std::pair<float, float>> selection(const Layout& layout, std::uint32_t from, std::uint32_t to) const;

    Faces& faces() { return faces_; }
    GlyphAtlas& atlas() { return atlas_; }

private:
    void drawBox(ImDrawList& list, float x, float baseline, ImU32 colour) const;

    Faces faces_;
    RunCache runs_;
    ShapingScratch scratch_;
    GlyphAtlas atlas_;
    float em_ = 14, rasterScale_ = 1;
    float lineHeight_ = 19, baseline_ = 15;
    std::shared_ptr<const char> stamp_;  // replaced on each change of size
    struct Quad {
        ImVec2 p0, p1, uv0, uv1;
        ImU32 colour;
    };
    // Glyph quads of one draw, by texture; kept so their memory serves the next draw.
    std::vector<std::pair<ImTextureID, std::vector<Quad>>> batches_;
    static constexpr std::size_t kSharedLength = 15, kSharedCount = 256;
    std::unordered_map<std::string, std::shared_ptr<const Layout>> shared_;
};

}  // namespace toolkit::text
