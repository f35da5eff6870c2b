// The CPU renderer: draws Dear ImGui's draw data into an image in memory, pixel for pixel as its
// OpenGL 2 backend draws it on Mesa.
//
// Supports: triangles with per-vertex colour and texture coordinates, interpolated at pixel
// centres; OpenGL's coverage (centres, a tie on an edge drawn by one triangle only, positions
// snapped to 1/256 pixel); clip rectangles as the backend's scissor; the texture's colour times
// the vertex colour (GL_MODULATE), GL_LINEAR sampling, clamped or wrapped; blending
// SRC_ALPHA, ONE_MINUS_SRC_ALPHA on all four channels; rectangles of two triangles (solid,
// textured, glyphs one texel a pixel) drawn a row span at a time.
// A texture it does not know draws as the vertex colour alone, as fixed-function OpenGL draws
// with a texture that was never filled.
// Does not: run draw callbacks (they are a backend's own; a reset has nothing to reset here), or
// sample mipmaps.
#pragma once

#include "toolkit/render/cpu_textures.h"

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace toolkit {

// An image to draw into: rows of 32-bit pixels 0xAARRGGBB (bytes B, G, R, A in memory, as an X
// server's 24-bit TrueColor images lay them out), `stride` pixels apart.
struct CpuImage {
    int width = 0, height = 0;
    int stride = 0;
    std::uint32_t* pixels = nullptr;
};

// A rectangle of whole pixels, [x0, x1) x [y0, y1).
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class CpuRenderer {
public:
    explicit CpuRenderer(const CpuTextures& textures) : textures_(textures) {}
    // Fills `image` with the opaque colour `rgb` (0xRRGGBB), as glClear does.
    static void clear(CpuImage& image, std::uint32_t rgb);
    // Draws `data` over `image`, which is the framebuffer of DisplaySize x FramebufferScale
    // pixels; only the rows [rowBegin, rowEnd) are touched, so bands may be drawn apart.
    void render(const ImDrawData& data, CpuImage& image, int rowBegin = 0, int rowEnd = 1 << 30) const;

private:
    const CpuTextures& textures_;
};

}  // namespace toolkit
