// Paragraph: text shaped by the engine when first needed and again after the engine changes, then
// measured, drawn and hit-tested.
#include "toolkit/text/text.h"

#include "toolkit/text/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace toolkit::text {

namespace {

// Keeps a shaped layout beside its text and answers size, drawing, hit-testing and selection from
// it. Each Paragraph query goes through shape(), which reuses the layout while the engine still
// calls its generation current, and then hands the layout to the engine. The free functions shape
// afresh on each call and keep nothing. Byte offsets are clamped to 32 bits on the way in, so a
// huge one stays huge instead of wrapping to a small one.
std::uint32_t offset32(std::size_t offset) { return std::uint32_t(std::min<std::size_t>(offset, UINT32_MAX)); }

}  // namespace

float lineHeight(const Engine& engine) { return engine.lineHeight(); }

struct Paragraph::Shaped {
    std::shared_ptr<const Layout> layout;
    Generation generation;
};

// These five are defined here because destroying or moving the unique_ptr needs Shaped complete,
// and the header only declares it.
Paragraph::Paragraph() = default;
Paragraph::Paragraph(std::string text) : text_(std::move(text)) {}
Paragraph::Paragraph(Paragraph&&) noexcept = default;
Paragraph& Paragraph::operator=(Paragraph&&) noexcept = default;
Paragraph::~Paragraph() = default;

bool Paragraph::shaped(const Engine& engine) const { return shaped_ && engine.current(shaped_->generation); }

// Const, yet it writes shaped_: the first query allocates it, and a later stale one refills the
// same object, so references returned earlier then show the new layout.
const Paragraph::Shaped& Paragraph::shape(Engine& engine) const {
    if (!shaped(engine)) {
        if (!shaped_) shaped_ = std::make_unique<Shaped>();
        shaped_->layout = engine.shape(text_);
        shaped_->generation = engine.generation();
    }
    return *shaped_;
}

ImVec2 Paragraph::size(Engine& engine) const { return ImVec2(engine.width(*shape(engine).layout), engine.lineHeight()); }

void Paragraph::draw(Engine& engine, ImDrawList& list, ImVec2 at, ImU32 colour) const {
    engine.draw(list, *shape(engine).layout, at, colour);
}

std::size_t Paragraph::offsetAt(Engine& engine, float x) const { return engine.hit(*shape(engine).layout, x); }

float Paragraph::xOf(Engine& engine, std::size_t offset) const {
    return engine.caretX(*shape(engine).layout, offset32(offset));
}

std::vector<std::pair<float, float>> Paragraph::selection(Engine& engine, std::size_t from, std::size_t to) const {
    return engine.selection(*shape(engine).layout, offset32(from), offset32(to));
}

ImVec2 measure(Engine& engine, std::string_view text) {
    return ImVec2(engine.width(*engine.shape(text)), engine.lineHeight());
}

float xOf(Engine& engine, std::string_view text, std::size_t offset) {
    return engine.caretX(*engine.shape(text), offset32(offset));
}

float estimateWidth(Engine& engine, std::string_view text) { return engine.estimateWidth(text); }

void buildImGuiFont(const Engine& engine, ImFontAtlas& atlas) {
    static const ImWchar kSpaceOnly[] = {0x20, 0x20, 0};
    atlas.Clear();
    ImFontConfig config;
    // The font is built in device pixels and scaled back below: a line height of 20 at a raster
    // scale of 1.5 gives 30 pixels, then 30 / 1.5 = 20 again.
    config.SizePixels = std::max(1.0f, std::round(engine.lineHeight() * engine.rasterScale()));
    config.GlyphRanges = kSpaceOnly;
    config.OversampleH = config.OversampleV = 1;
    ImFont* font = atlas.AddFontDefault(&config);
    atlas.Build();
    if (font) font->Scale = 1.0f / engine.rasterScale();
}

}  // namespace toolkit::text
