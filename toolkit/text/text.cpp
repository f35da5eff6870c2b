#include "toolkit/text/text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace toolkit::text {

namespace {

Engine* current = nullptr;

}  // namespace

Engine& engine() {
    if (current) return *current;
    static Engine fallback;
    return fallback;
}

void setEngine(Engine* e) { current = e; }

float lineHeight() { return engine().lineHeight(); }

bool Paragraph::shaped() const { return shaped_ && shaped_->generation == engine().generation(); }

const Layout& Paragraph::layout() const {
    if (!shaped()) {
        if (!shaped_) shaped_ = std::make_unique<Shaped>();
        shaped_->layout = engine().shape(text_);
        shaped_->generation = engine().generation();
    }
    return *shaped_->layout;
}

ImVec2 Paragraph::size() const { return ImVec2(engine().width(layout()), engine().lineHeight()); }

void Paragraph::draw(ImDrawList& list, ImVec2 at, ImU32 colour) const { engine().draw(list, layout(), at, colour); }

std::size_t Paragraph::offsetAt(float x) const { return engine().hit(layout(), x); }

float Paragraph::xOf(std::size_t offset) const {
    return engine().caretX(layout(), std::uint32_t(std::min<std::size_t>(offset, UINT32_MAX)));
}

std::vector<std::pair<float, float>> Paragraph::selection(std::size_t from, std::size_t to) const {
    return engine().selection(layout(), std::uint32_t(std::min<std::size_t>(from, UINT32_MAX)),
                              std::uint32_t(std::min<std::size_t>(to, UINT32_MAX)));
}

ImVec2 measure(std::string_view text) { return ImVec2(engine().width(*engine().shape(text)), lineHeight()); }

float xOf(std::string_view text, std::size_t offset) {
    return engine().caretX(*engine().shape(text), std::uint32_t(std::min<std::size_t>(offset, UINT32_MAX)));
}

float estimateWidth(std::string_view text) { return engine().estimateWidth(text); }

void buildImGuiFont(ImFontAtlas& atlas) {
    static const ImWchar kSpaceOnly[] = {0x20, 0x20, 0};
    const Engine& e = engine();
    atlas.Clear();
    ImFontConfig config;
    config.SizePixels = std::max(1.0f, std::round(e.lineHeight() * e.rasterScale()));
    config.GlyphRanges = kSpaceOnly;
    config.OversampleH = config.OversampleV = 1;
    ImFont* font = atlas.AddFontDefault(&config);
    atlas.Build();
    if (font) font->Scale = 1.0f / e.rasterScale();
}

}  // namespace toolkit::text
