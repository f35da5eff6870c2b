// Textures in memory for the CPU renderer: the pictures, the glyph atlas's pages and Dear ImGui's
// own font atlas, each kept as 32-bit texels in the renderer's pixel order.
//
// Supports: pictures (RGBA) and glyph pages made and updated a rectangle at a time, one-byte
// coverage stored as white with that alpha (as the OpenGL store keeps them); Dear ImGui's font
// atlas, which wraps (GL_REPEAT) where the others clamp to their edge.
// Supports too: freeing a texture (release), whose id a later texture may take.
// Does not: share its textures between threads while they are updated.
#pragma once

#include "toolkit/widgets/element.h"

#include <cstdint>
#include <vector>

namespace toolkit {

// One texture: width x height texels, rows top to bottom, each texel 0xAARRGGBB.
struct CpuTexture {
    int width = 0, height = 0;
    bool repeat = false;  // wraps at its edges; otherwise clamps to them
    std::vector<std::uint32_t> texels;
};

class CpuTextures : public TextureStore {
public:
    ImTextureID upload(const Pixels& pixels) override;
    // Frees the texels; the id finds nothing until a new texture takes it.
    void release(ImTextureID texture) override;
    ImTextureID createTexture(int width, int height, Format format) override;
    // Out-of-range rectangles and unknown textures are ignored, as OpenGL ignores them.
    void updateTexture(ImTextureID texture, int x, int y, int width, int height, Format format,
                       const std::uint8_t* pixels) override;
    // Uploads the pixels of Dear ImGui's font atlas and gives the atlas the texture's id: into
    // `reuse` when it is a texture of this store (an atlas rebuilt), else as a new texture.
    ImTextureID uploadFontAtlas(ImFontAtlas& atlas, ImTextureID reuse = nullptr);
    // The texture of `id`; nullptr for ids this store did not make.
    const CpuTexture* find(ImTextureID id) const;
    // The ids there are: 1 ... count(), each a texture or, once released and not yet taken
    // again, nothing.
    std::size_t count() const { return textures_.size(); }

private:
    ImTextureID add(CpuTexture texture);
    std::vector<CpuTexture> textures_;  // by id - 1; a released one is 0 x 0
    std::vector<std::size_t> free_;     // released ids, for new textures
};

// The texel 0xAARRGGBB of RGBA bytes.
inline std::uint32_t packRgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
}

}  // namespace toolkit
