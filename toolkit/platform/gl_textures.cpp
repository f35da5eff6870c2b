// The OpenGL texture store: pictures and glyph pages made, updated and deleted as GL textures.
#include "toolkit/platform/gl_textures.h"

#include "toolkit/pictures/picture.h"

#include <algorithm>

namespace toolkit {

GlTextures::~GlTextures() {
    // The guard means a store that holds no textures makes no OpenGL call here.
    if (!names_.empty()) glDeleteTextures(GLsizei(names_.size()), names_.data());
}

ImTextureID GlTextures::upload(const Pixels& pixels) {
    // OpenGL reads width * height * 4 bytes through a bare pointer, so a shorter buffer would be
    // read past its end: a 2 by 3 picture must bring exactly 24 bytes.
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.rgba.size() != std::size_t(pixels.width) * std::size_t(pixels.height) * 4)
        return nullptr;
    return make(pixels.width, pixels.height, GL_RGBA, pixels.rgba.data());
}

void GlTextures::release(ImTextureID texture) {
    // Undoes the cast make() ends with. A null id gives name 0, which make() never stores, so it
    // falls out at the search below.
    const GLuint name = GLuint(reinterpret_cast<std::uintptr_t>(texture));
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) return;
    // The order of the names carries no meaning, so the last one fills the gap instead of shifting
    // the rest.
    glDeleteTextures(1, &name);
    *it = names_.back();
    names_.pop_back();
}

ImTextureID GlTextures::createTexture(int width, int height, Format) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return nullptr;
    // Zeros make the texels no glyph has reached yet transparent; a null pointer would leave their
    // contents undefined.
    const std::vector<std::uint8_t> zeros(std::size_t(width) * std::size_t(height) * 4, 0);
    return make(width, height, GL_BGRA, zeros.data());
}

void GlTextures::updateTexture(ImTextureID texture, int x, int y, int width, int height, Format format,
                               const std::uint8_t* pixels) {
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // The buffer is a member so that its memory is reused from one glyph to the next.
    bgra_.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* out = &bgra_[i * 4];
        // Alpha input has one byte per pixel: coverage 128 becomes 255, 255, 255, 128.
        if (format == Format::alpha) {
            out[0] = out[1] = out[2] = 255;
            out[3] = pixels[i];
        } else {
            // Red and blue change places: RGBA 10, 20, 30, 40 becomes 30, 20, 10, 40.
            out[0] = pixels[i * 4 + 2];
            out[1] = pixels[i * 4 + 1];
            out[2] = pixels[i * 4];
            out[3] = pixels[i * 4 + 3];
        }
    }
    // The caller's binding is put back at the end, so an update between draws does not change what
    // they sample.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<std::uintptr_t>(texture)));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bgra_.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

ImTextureID GlTextures::make(int width, int height, GLenum format, const void* pixels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    if (!name) return nullptr;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, name);
    // Only level 0 is filled, and OpenGL's default minifying filter expects mipmaps, without which
    // the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The stored format is GL_RGBA either way; `format` only tells OpenGL the order of the
    // incoming bytes.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    names_.push_back(name);
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name));
}

}  // namespace toolkit
