// The whole text path over arbitrary bytes as a name: decoding, grapheme clusters, direction,
// script and emoji itemising, font choice, shaping, cluster mapping and atlas insertion (into a
// small atlas, so it fills and starts afresh). Checked: clusters tile the line and map to byte
// ranges inside the text; hit-testing and selections stay inside the line and the text.
#include "toolkit/text/engine.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Pages that keep nothing: the atlas only needs names for them.
struct NoPages : toolkit::text::GlyphTextures {
    int made = 0;
    ImTextureID createTexture(int, int, Format) override { return reinterpret_cast<ImTextureID>(std::uintptr_t(++made)); }
    void updateTexture(ImTextureID, int, int, int, int, Format, const std::uint8_t*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NoPages pages;
    static toolkit::text::Engine engine(&pages, toolkit::text::AtlasLimits{64, 128, 2, 1});
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto layout = engine.shape(text);
    check(layout->end <= size);
    check(layout->logical.size() == layout->clusters.size());
    float x = 0;
    std::uint32_t bytes = 0;
    for (const auto& c : layout->clusters) {
        check(c.begin < c.end && c.end <= layout->end);
        check(c.x0 >= x - 0.01f && c.x1 >= c.x0);
        x = c.x1;
        bytes += c.end - c.begin;
    }
    check(bytes == layout->end);
    for (float at : {-1.0f, 0.0f, layout->width / 3, layout->width / 2, layout->width + 1}) {
        check(layout->hit(at) <= layout->end);
        const float caret = layout->caretX(layout->hit(at));
        check(caret >= -0.01f && caret <= layout->width + 0.01f);
    }
    for (const auto& [a, b] : layout->selection(0, layout->end / 2)) check(a <= b && b <= layout->width + 0.01f);
    engine.startFrame();
    std::size_t rasterised = 0;  // enough to fill the small atlas now and then, not every time
    for (const auto& g : layout->glyphs)
        if (g.face != toolkit::text::kBoxFace && ++rasterised < 96) engine.atlas().find(g.face, g.index, layout->em);
    check(engine.atlas().stats().alphaPages <= 2 && engine.atlas().stats().colourPages <= 1);
    engine.estimateWidth(text);
    return 0;
}
