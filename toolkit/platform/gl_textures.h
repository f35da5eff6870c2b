// The OpenGL texture store: pictures and the glyph atlas's pages as textures in the window's
// OpenGL context, deleted when released or with the store.
#pragma once

#include "toolkit/widgets/element.h"

#include <GLFW/glfw3.h>

#include <cstdint>
#include <vector>

namespace toolkit {

// Textures in the current OpenGL context: pictures, and the glyph atlas's pages (one-byte alpha
// or RGBA), filled a glyph at a time. Every call, the destructor's too, needs the context current.
class GlTextures : public TextureStore {
public:
    GlTextures() = default;
    ~GlTextures() override;
    GlTextures(const GlTextures&) = delete;
    GlTextures& operator=(const GlTextures&) = delete;

    ImTextureID upload(const Pixels& pixels) override;
    // Deletes the texture, if it is one of this store's.
    void release(ImTextureID texture) override;
    // Glyph pages are four-channel like Dear ImGui's own atlas and the pictures, coverage in
    // alpha under white: a one-channel format would make a software renderer compile another
    // pipeline. Glyphs go up as BGRA, the order such a renderer keeps, which it copies as they
    // are (RGBA it converts with generated code, slowly the first time).
    ImTextureID createTexture(int width, int height, Format format) override;
    void updateTexture(ImTextureID texture, int x, int y, int width, int height, Format format,
                       const std::uint8_t* pixels) override;

private:
    // A texture of four channels, filled with `pixels` in `format` (GL_RGBA or GL_BGRA).
    ImTextureID make(int width, int height, GLenum format, const void* pixels);

    std::vector<std::uint8_t> bgra_;  // one glyph's pixels as BGRA, on their way to the GPU
    std::vector<GLuint> names_;
};

}  // namespace toolkit
