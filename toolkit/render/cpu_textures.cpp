// The CPU renderer's textures: pictures, glyph pages and Dear ImGui's font atlas as 32-bit texels.
#include "toolkit/render/cpu_textures.h"

#include "toolkit/pictures/picture.h"

#include <cstdint>

namespace toolkit {

namespace {

// Largest side of a texture, as a software OpenGL offers.
constexpr int kMaxSide = 16384;
// Largest side of a glyph page, as the OpenGL store allows.
constexpr int kMaxPageSide = 4096;

}  // namespace

// Ids are positions plus one, which keeps 0 free to mean no texture. A released slot is taken
// first, the latest released first, so the vector grows only when there is none. Growing can move
// the elements, so a pointer from find() must not be kept across a call that adds a texture.
ImTextureID CpuTextures::add(CpuTexture texture) {
    std::size_t id = 0;
    if (!free_.empty()) {
        id = free_.back();
        free_.pop_back();
        textures_[id - 1] = std::move(texture);
    } else {
        textures_.push_back(std::move(texture));
        // The size after the push is already the new index plus one: the first texture gets id 1.
        id = textures_.size();
    }
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
}

const CpuTexture* CpuTextures::find(ImTextureID id) const {
    const std::uintptr_t index = reinterpret_cast<std::uintptr_t>(id);
    if (index < 1 || index > textures_.size()) return nullptr;
    const CpuTexture& t = textures_[index - 1];
    // A released slot is 0 x 0, so its id finds nothing until add() fills the slot again.
    return t.width > 0 ? &t : nullptr;
}

void CpuTextures::release(ImTextureID texture) {
    // This check also stops a second release of the same id, which would put it in free_ twice and
    // later give two textures one slot.
    if (!find(texture)) return;
    const std::size_t id = reinterpret_cast<std::uintptr_t>(texture);
    textures_[id - 1] = CpuTexture{};  // the texels go back to the heap now
    free_.push_back(id);
}

ImTextureID CpuTextures::upload(const Pixels& pixels) {
    // The byte count has to match exactly, because the loop below reads four bytes for each texel
    // without looking at the size again.
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.width > kMaxSide || pixels.height > kMaxSide ||
        pixels.rgba.size() != std::size_t(pixels.width) * std::size_t(pixels.height) * 4)
        return nullptr;
    CpuTexture t{pixels.width, pixels.height, false, {}};
    const std::size_t count = std::size_t(pixels.width) * std::size_t(pixels.height);
    t.texels.resize(count);
    const std::uint8_t* p = pixels.rgba.data();
    for (std::size_t i = 0; i < count; ++i, p += 4) t.texels[i] = packRgba(p[0], p[1], p[2], p[3]);
    return add(std::move(t));
}

ImTextureID CpuTextures::createTexture(int width, int height, Format) {
    if (width <= 0 || height <= 0 || width > kMaxPageSide || height > kMaxPageSide) return nullptr;
    // The format is not kept, since each texel is 32 bits here whatever the source; the page
    // starts as transparent black.
    return add(CpuTexture{width, height, false, std::vector<std::uint32_t>(std::size_t(width) * std::size_t(height), 0)});
}

void CpuTextures::updateTexture(ImTextureID texture, int x, int y, int width, int height, Format format,
                                const std::uint8_t* pixels) {
    CpuTexture* t = const_cast<CpuTexture*>(find(texture));
    // The limits are compared by subtraction because x + width could overflow an int. On a page
    // 512 wide with x = 500, a width of 12 passes and 13 is ignored.
    if (!t || !pixels || x < 0 || y < 0 || width <= 0 || height <= 0 || width > t->width - x || height > t->height - y)
        return;
    for (int row = 0; row < height; ++row) {
        std::uint32_t* out = &t->texels[std::size_t(y + row) * std::size_t(t->width) + std::size_t(x)];
        if (format == Format::alpha) {
            const std::uint8_t* in = pixels + std::size_t(row) * std::size_t(width);
            // Coverage 0x80 becomes 0x80ffffff: white leaves the vertex colour as it is when
            // multiplied, and only alpha carries the glyph's shape.
            for (int i = 0; i < width; ++i) out[i] = std::uint32_t(in[i]) << 24 | 0x00ffffffu;
        } else {
            const std::uint8_t* in = pixels + std::size_t(row) * std::size_t(width) * 4;
            for (int i = 0; i < width; ++i, in += 4) out[i] = packRgba(in[0], in[1], in[2], in[3]);
        }
    }
}

ImTextureID CpuTextures::uploadFontAtlas(ImFontAtlas& atlas, ImTextureID reuse) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // The atlas owns these pixels and builds them if it has to, so they are copied and not freed
    // here.
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    if (!pixels || width <= 0 || height <= 0) return nullptr;
    CpuTexture t{width, height, true, {}};
    const std::size_t count = std::size_t(width) * std::size_t(height);
    t.texels.resize(count);
    const std::uint8_t* p = pixels;
    for (std::size_t i = 0; i < count; ++i, p += 4) t.texels[i] = packRgba(p[0], p[1], p[2], p[3]);
    ImTextureID id = reuse;
    if (find(reuse)) {
        // Replacing the texture in its slot keeps the id the same even when the rebuilt atlas has
        // another size.
        textures_[reinterpret_cast<std::uintptr_t>(reuse) - 1] = std::move(t);
    } else {
        id = add(std::move(t));
    }
    atlas.SetTexID(id);
    return id;
}

}  // namespace toolkit
