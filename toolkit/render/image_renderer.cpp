// The renderer drawn on the CPU: clears, draws with the CPU renderer, keeps Dear ImGui's font
// atlas as a texture of its store.
#include "toolkit/render/image_renderer.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

void ImageRenderer::fontsChanged() {
    fontStale_ = true;
    ImGui::GetIO().Fonts->SetTexID(nullptr);  // as the OpenGL backend leaves it
}

void ImageRenderer::newFrame() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (!fontStale_ && atlas.TexID) return;
    font_ = textures_.uploadFontAtlas(atlas, font_);
    fontStale_ = false;
}

CpuImage* ImageRenderer::target(int width, int height) {
    if (own_.width != width || own_.height != height) {
        pixels_.assign(std::size_t(width) * std::size_t(height), 0);
        own_ = CpuImage{width, height, width, pixels_.data()};
    }
    return &own_;
}

void ImageRenderer::begin(int width, int height, ImVec4 clear) {
    image_ = width > 0 && height > 0 ? target(width, height) : nullptr;
    if (!image_) return;
    // The clear colour in bytes as OpenGL stores it: each channel rounded.
    auto byte = [](float c) { return std::uint32_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); };
    CpuRenderer::clear(*image_, byte(clear.x) << 16 | byte(clear.y) << 8 | byte(clear.z));
}

void ImageRenderer::render(ImDrawData& data) {
    if (image_) CpuRenderer(textures_).render(data, *image_);
}

}  // namespace toolkit
