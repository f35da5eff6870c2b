// The CPU renderer: Dear ImGui's triangles rasterised, textured and blended into an image in
// memory as OpenGL's fixed-function pipeline (the OpenGL 2 backend's state) does on Mesa.
//
//   - coverage: positions snapped to 1/256 pixel, a pixel drawn when its centre is inside, a
//     centre on an edge drawn only for left edges and bottom edges, as llvmpipe draws into a
//     window (integer edge functions, exact);
//   - attributes: colour and texture coordinates as planes over the triangle, read at the centre;
//   - GL_MODULATE, then SRC_ALPHA, ONE_MINUS_SRC_ALPHA on every channel, in 8 bits rounded;
//   - rectangles of two triangles (most of a frame: glyphs, pictures, fills) a row span at a time,
//     covering the same pixels as the two triangles would.
#include "toolkit/render/cpu_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace toolkit {

namespace {

// Subpixel precision of positions, as Mesa's rasterisers snap them: 1/256 pixel.
constexpr int kSubpixelBits = 8;
constexpr std::int64_t kOne = std::int64_t{1} << kSubpixelBits;
constexpr std::int64_t kHalf = kOne / 2;
// Positions within this many pixels of the origin are rasterised in 64-bit fixed point without
// overflow; triangles reaching further are first cut to a band around the image.
constexpr float kFixedRange = float(1 << 21);
constexpr float kGuardBand = 8192;
// Which triangle draws a pixel centre exactly on a horizontal edge: the one below it (the edge is
// its top) when true, the one above when false, as llvmpipe does in a window's framebuffer.
constexpr bool kTopEdgeDrawn = false;

// round(a * b / 255) for bytes a and b.
inline std::uint32_t mul255(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// mul255 of both bytes of the lanes 0x00ff00ff of `x` by `a`.
inline std::uint32_t mulLanes(std::uint32_t x, std::uint32_t a) {
    const std::uint32_t t = x * a + 0x00800080u;
    return ((t + ((t >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
}

// `src` over `dst`: each channel src * srcAlpha + dst * (1 - srcAlpha), in 8 bits.
inline std::uint32_t blend(std::uint32_t dst, std::uint32_t src) {
    const std::uint32_t a = src >> 24;
    if (a == 255) return src;
    if (a == 0) return dst;
    const std::uint32_t ia = 255 - a;
    const std::uint32_t rb = mulLanes(src & 0x00ff00ffu, a) + mulLanes(dst & 0x00ff00ffu, ia);
    const std::uint32_t ag = mulLanes((src >> 8) & 0x00ff00ffu, a) + mulLanes((dst >> 8) & 0x00ff00ffu, ia);
    return rb | ag << 8;
}

// The texture's colour times the vertex colour, channel by channel.
inline std::uint32_t modulate(std::uint32_t colour, std::uint32_t texel) {
    if (texel == 0xffffffffu) return colour;
    return mul255(colour >> 24, texel >> 24) << 24 | mul255((colour >> 16) & 255, (texel >> 16) & 255) << 16 |
           mul255((colour >> 8) & 255, (texel >> 8) & 255) << 8 | mul255(colour & 255, texel & 255);
}

// Dear ImGui's vertex colour (bytes R, G, B, A in memory) as 0xAARRGGBB.
inline std::uint32_t fromImGui(ImU32 c) {
    return (c & 0xff00ff00u) | (c & 0x000000ffu) << 16 | (c & 0x00ff0000u) >> 16;
}

// Floor and ceiling of n / d for d > 0.
inline std::int64_t floorDiv(std::int64_t n, std::int64_t d) {
    std::int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}
inline std::int64_t ceilDiv(std::int64_t n, std::int64_t d) { return -floorDiv(-n, d); }

// Linear interpolation of two texels' four channels with an 8-bit weight of `b` (0 ... 255).
inline std::uint32_t lerpTexel(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t iw = 256 - w;
    const std::uint32_t rb = (((a & 0x00ff00ffu) * iw + (b & 0x00ff00ffu) * w + 0x00800080u) >> 8) & 0x00ff00ffu;
    const std::uint32_t ag = ((((a >> 8) & 0x00ff00ffu) * iw + ((b >> 8) & 0x00ff00ffu) * w + 0x00800080u) >> 8) & 0x00ff00ffu;
    return rb | ag << 8;
}

// A texel column or row index for `i`, clamped to the edge or wrapped.
inline int wrapIndex(std::int64_t i, int size, bool repeat) {
    if (repeat) {
        std::int64_t m = i % size;
        return int(m < 0 ? m + size : m);
    }
    return int(std::clamp<std::int64_t>(i, 0, size - 1));
}

// A texel coordinate (texels, with texel centres at +0.5) as 8-bit fixed point, the centres at
// whole numbers, bounded so that nothing overflows.
inline std::int64_t texelFixed(float coordinate, int size) {
    float t = (coordinate * float(size) - 0.5f) * 256.0f;
    if (!(t > -1e12f)) t = -1e12f;  // also NaN
    if (t > 1e12f) t = 1e12f;
    return std::int64_t(std::floor(t));
}

// A texel position in 16-bit fixed point, bounded so that stepping it cannot overflow.
inline std::int64_t toFixed16(double texels) {
    const double t = std::floor(texels * 65536.0);
    if (!(t > -1e15)) return std::int64_t(-1e15);  // also NaN
    return t > 1e15 ? std::int64_t(1e15) : std::int64_t(t);
}

// GL_LINEAR sampling of `t` at texel position (x, y) in 16-bit fixed point, texel centres at whole
// numbers; the weights in 8 bits as Mesa keeps them.
inline std::uint32_t sampleFixed(const CpuTexture& t, std::int64_t x, std::int64_t y) {
    const std::int64_t ix = x >> 16, iy = y >> 16;
    const std::uint32_t wx = std::uint32_t(x >> 8) & 255, wy = std::uint32_t(y >> 8) & 255;
    int x0, x1, y0, y1;
    if (ix >= 0 && ix + 1 < t.width) {
        x0 = int(ix), x1 = x0 + 1;
    } else {
        x0 = wrapIndex(ix, t.width, t.repeat), x1 = wrapIndex(ix + 1, t.width, t.repeat);
    }
    if (iy >= 0 && iy + 1 < t.height) {
        y0 = int(iy), y1 = y0 + 1;
    } else {
        y0 = wrapIndex(iy, t.height, t.repeat), y1 = wrapIndex(iy + 1, t.height, t.repeat);
    }
    const std::uint32_t* r0 = &t.texels[std::size_t(y0) * std::size_t(t.width)];
    const std::uint32_t* r1 = &t.texels[std::size_t(y1) * std::size_t(t.width)];
    const std::uint32_t top = wx ? lerpTexel(r0[x0], r0[x1], wx) : r0[x0];
    const std::uint32_t bottom = wx ? lerpTexel(r1[x0], r1[x1], wx) : r1[x0];
    return wy ? lerpTexel(top, bottom, wy) : top;
}

// GL_LINEAR sampling of `t` at texture coordinates (u, v).
std::uint32_t sample(const CpuTexture& t, float u, float v) {
    return sampleFixed(t, toFixed16(double(u) * t.width - 0.5), toFixed16(double(v) * t.height - 0.5));
}

// A vertex in framebuffer pixels, its colour in 0 ... 255 per channel (B, G, R, A), its
// texture coordinates.
struct Vertex {
    float x, y;
    float c[4];
    float u, v;
};

Vertex vertexOf(const ImDrawVert& v, ImVec2 offset, ImVec2 scale) {
    Vertex out;
    out.x = (v.pos.x - offset.x) * scale.x;
    out.y = (v.pos.y - offset.y) * scale.y;
    const std::uint32_t c = fromImGui(v.col);
    for (int i = 0; i < 4; ++i) out.c[i] = float((c >> (8 * i)) & 255);
    out.u = v.uv.x;
    out.v = v.uv.y;
    return out;
}

Vertex mix(const Vertex& a, const Vertex& b, double t) {
    auto at = [t](float p, float q) { return float(double(p) + (double(q) - double(p)) * t); };
    Vertex out;
    out.x = at(a.x, b.x);
    out.y = at(a.y, b.y);
    for (int i = 0; i < 4; ++i) out.c[i] = at(a.c[i], b.c[i]);
    out.u = at(a.u, b.u);
    out.v = at(a.v, b.v);
    return out;
}

// A position (within kFixedRange) in fixed point, rounded half away from zero as llround does,
// without the call.
inline std::int64_t toFixed(float p) {
    const double scaled = double(p) * kOne;
    return std::int64_t(scaled + (scaled >= 0 ? 0.5 : -0.5));
}

inline bool inFixedRange(const Vertex& v) {
    return std::fabs(v.x) < kFixedRange && std::fabs(v.y) < kFixedRange;
}

// Where and what a command draws: the image, its rows and columns to touch, the texture.
struct Target {
    CpuImage* image;
    PixelRect clip;            // within the image and the band
    const CpuTexture* texture;  // nullptr: the vertex colour alone
};

// Draws the triangle (a, b, c), whose positions are within kFixedRange.
void drawTriangle(const Target& target, const Vertex& va, const Vertex& vb, const Vertex& vc) {
    const Vertex* v[3] = {&va, &vb, &vc};
    std::int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = toFixed(v[i]->x);
        Y[i] = toFixed(v[i]->y);
    }
    std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return;  // no pixel centre is strictly inside a line
    if (area < 0) {
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        std::swap(v[1], v[2]);
    }
    const PixelRect& clip = target.clip;
    const std::int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    const std::int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    const int rowBegin = int(std::max<std::int64_t>(clip.y0, ceilDiv(minY - kHalf, kOne)));
    const int rowEnd = int(std::min<std::int64_t>(clip.y1, floorDiv(maxY - kHalf, kOne) + 1));
    const int colBegin = int(std::max<std::int64_t>(clip.x0, ceilDiv(minX - kHalf, kOne)));
    const int colEnd = int(std::min<std::int64_t>(clip.x1, floorDiv(maxX - kHalf, kOne) + 1));
    if (rowBegin >= rowEnd || colBegin >= colEnd) return;

    // Edge i runs from vertex i to vertex i + 1; inside is where every edge function is >= 0
    // (> 0 on the edges whose centres are not drawn). Along a row the function falls by
    // `slope` a pixel, so each edge bounds the row's span on one side at floor(k / |slope|),
    // where k grows by the same amount every row: kept as quotient and remainder, exactly.
    struct Bound {
        std::int64_t q, r, dq, dr, d;  // floor(k / d) and k mod d; their steps a row
        int side;                      // +1: the last pixel drawn; -1: minus the first; 0: the whole row or none
        std::int64_t k, dk;            // the function itself, for side 0
        void step() {
            q += dq;
            r += dr;
            if (r >= d) r -= d, ++q;
        }
    } bounds[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const std::int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
        // Centres on the edge are drawn on left edges, and on horizontal ones with the inside
        // below (a top edge: dx > 0) or above (dx < 0), as kTopEdgeDrawn says.
        const bool left = dy < 0, horizontalDrawn = dy == 0 && (kTopEdgeDrawn ? dx > 0 : dx < 0);
        // E(px, py) = dx * (PY - Y[i]) - dy * (PX - X[i]) at centres PX = px * one + half.
        const std::int64_t PY = std::int64_t(rowBegin) * kOne + kHalf;
        const std::int64_t k = dx * (PY - Y[i]) - dy * (kHalf - X[i]) + (left || horizontalDrawn ? 0 : -1);
        const std::int64_t slope = dy * kOne, dk = dx * kOne;
        Bound& b = bounds[i];
        b.k = k;
        b.dk = dk;
        if (slope == 0) {
            b.side = 0;
            b.d = 1;
            continue;
        }
        // E + bias >= 0 with E = k - slope * px: px <= k / slope when slope > 0, px >= -k / -slope.
        b.side = slope > 0 ? 1 : -1;
        b.d = slope > 0 ? slope : -slope;
        b.q = floorDiv(k, b.d);
        b.r = k - b.q * b.d;
        b.dq = floorDiv(dk, b.d);
        b.dr = dk - b.dq * b.d;
    }

    // Attribute planes, from the snapped positions.
    const double x0 = double(X[0]) / kOne, y0 = double(Y[0]) / kOne;
    const double ex1 = double(X[1]) / kOne - x0, ey1 = double(Y[1]) / kOne - y0;
    const double ex2 = double(X[2]) / kOne - x0, ey2 = double(Y[2]) / kOne - y0;
    const double det = ex1 * ey2 - ex2 * ey1;
    struct Plane {
        double atOrigin, dx, dy;  // the value at pixel (0, 0)'s centre; the steps a pixel
    };
    auto plane = [&](float f0, float f1, float f2) {
        const double d1 = double(f1) - f0, d2 = double(f2) - f0;
        Plane p;
        p.dx = (d1 * ey2 - d2 * ey1) / det;
        p.dy = (d2 * ex1 - d1 * ex2) / det;
        p.atOrigin = f0 + p.dx * (0.5 - x0) + p.dy * (0.5 - y0);
        return p;
    };
    const bool flatColour = std::memcmp(v[0]->c, v[1]->c, sizeof v[0]->c) == 0 &&
                            std::memcmp(v[0]->c, v[2]->c, sizeof v[0]->c) == 0;
    const bool flatUv = v[0]->u == v[1]->u && v[0]->u == v[2]->u && v[0]->v == v[1]->v && v[0]->v == v[2]->v;
    const CpuTexture* texture = target.texture;
    // The one texel of a triangle whose texture coordinates are all the same (fills and Dear
    // ImGui's anti-aliased fringes read the atlas's white texel).
    const std::uint32_t flatTexel = !texture ? 0xffffffffu : flatUv ? sample(*texture, v[0]->u, v[0]->v) : 0;
    // One colour for every pixel: the common case of fills.
    std::uint32_t flat = 0;
    const bool constant = flatColour && (flatUv || !texture);
    if (constant) {
        std::uint32_t colour = 0;
        for (int i = 0; i < 4; ++i) colour |= std::uint32_t(v[0]->c[i]) << (8 * i);
        flat = modulate(colour, flatTexel);
        if (flat >> 24 == 0) return;
    }
    Plane colour[4], pu{}, pv{};
    float texelScale[4];  // the texel's channels over 255, for a triangle of one texel
    if (!constant) {
        for (int i = 0; i < 4; ++i) {
            colour[i] = plane(v[0]->c[i], v[1]->c[i], v[2]->c[i]);
            texelScale[i] = float((flatTexel >> (8 * i)) & 255) / 255.0f;
        }
        pu = plane(v[0]->u, v[1]->u, v[2]->u);
        pv = plane(v[0]->v, v[1]->v, v[2]->v);
    }

    CpuImage& image = *target.image;
    for (int py = rowBegin; py < rowEnd; ++py) {
        std::int64_t lo = colBegin, hi = colEnd - 1;
        for (Bound& b : bounds) {
            if (b.side == 0) {
                if (b.k < 0) lo = hi + 1;
                b.k += b.dk;
                continue;
            }
            if (b.side > 0) {
                hi = std::min(hi, b.q);
            } else {
                lo = std::max(lo, -b.q);
            }
            b.step();
        }
        if (lo > hi) continue;
        std::uint32_t* row = image.pixels + std::size_t(py) * std::size_t(image.stride);
        if (constant) {
            if (flat >> 24 == 255) {
                std::fill(row + lo, row + hi + 1, flat);
            } else {
                for (std::int64_t px = lo; px <= hi; ++px) row[px] = blend(row[px], flat);
            }
            continue;
        }
        // Per pixel: the colour (and texture coordinates) where the row's span starts, and their
        // steps a pixel.
        float c0[4], cs[4];
        for (int i = 0; i < 4; ++i) {
            c0[i] = float(colour[i].atOrigin + colour[i].dy * py + colour[i].dx * double(lo));
            cs[i] = float(colour[i].dx);
        }
        if (flatUv || !texture) {
            for (std::int64_t px = lo; px <= hi; ++px) {
                const float n = float(px - lo);
                std::uint32_t src = 0;
                for (int i = 0; i < 4; ++i) {
                    const float c = std::clamp(c0[i] + cs[i] * n, 0.0f, 255.0f);
                    src |= std::uint32_t(c * texelScale[i] + 0.5f) << (8 * i);
                }
                row[px] = blend(row[px], src);
            }
            continue;
        }
        // Texel positions in 16-bit fixed point, stepped a pixel at a time.
        const CpuTexture& t = *texture;
        const double su = (pu.atOrigin + pu.dy * py + pu.dx * double(lo)) * t.width - 0.5;
        const double sv = (pv.atOrigin + pv.dy * py + pv.dx * double(lo)) * t.height - 0.5;
        std::int64_t fu = toFixed16(su), fv = toFixed16(sv);
        const std::int64_t du = toFixed16(pu.dx * t.width), dv = toFixed16(pv.dx * t.height);
        std::uint32_t flatColourBits = 0;
        for (int i = 0; i < 4; ++i) flatColourBits |= std::uint32_t(v[0]->c[i]) << (8 * i);
        for (std::int64_t px = lo; px <= hi; ++px, fu += du, fv += dv) {
            const std::uint32_t texel = sampleFixed(t, fu, fv);
            std::uint32_t src = 0;
            if (flatColour) {
                src = modulate(flatColourBits, texel);
            } else {
                const float n = float(px - lo);
                for (int i = 0; i < 4; ++i) {
                    const float c = std::clamp(c0[i] + cs[i] * n, 0.0f, 255.0f);
                    src |= std::uint32_t(c * float((texel >> (8 * i)) & 255) / 255.0f + 0.5f) << (8 * i);
                }
            }
            row[px] = blend(row[px], src);
        }
    }
}

// Cuts the triangle to a band around the image (the part of a huge triangle that can show)
// and draws the pieces.
void drawClippedTriangle(const Target& target, const Vertex& a, const Vertex& b, const Vertex& c) {
    for (const Vertex* v : {&a, &b, &c})
        if (!std::isfinite(v->x) || !std::isfinite(v->y)) return;
    Vertex polygon[2][9];
    int count = 3;
    polygon[0][0] = a;
    polygon[0][1] = b;
    polygon[0][2] = c;
    const float bounds[4] = {float(target.clip.x0) - kGuardBand, float(target.clip.y0) - kGuardBand,
                             float(target.clip.x1) + kGuardBand, float(target.clip.y1) + kGuardBand};
    int in = 0;
    for (int side = 0; side < 4; ++side) {
        const bool vertical = side % 2 == 1, upper = side >= 2;
        const float limit = bounds[side];
        auto inside = [&](const Vertex& v) {
            const float p = vertical ? v.y : v.x;
            return upper ? p <= limit : p >= limit;
        };
        int out = 0;
        for (int i = 0; i < count; ++i) {
            const Vertex& p = polygon[in][i];
            const Vertex& q = polygon[in][(i + 1) % count];
            const bool pin = inside(p), qin = inside(q);
            if (pin) polygon[1 - in][out++] = p;
            if (pin != qin) {
                const double pp = vertical ? p.y : p.x, qq = vertical ? q.y : q.x;
                polygon[1 - in][out++] = mix(p, q, (double(limit) - pp) / (qq - pp));
            }
        }
        count = out;
        in = 1 - in;
        if (count < 3) return;
    }
    for (int i = 1; i + 1 < count; ++i) drawTriangle(target, polygon[in][0], polygon[in][i], polygon[in][i + 1]);
}

// Draws the rectangle with corners p (at uv p.u, p.v) and r, all of one colour, whose pixel
// columns and rows are those its two triangles cover. Positions within kFixedRange.
void drawRectangle(const Target& target, const Vertex& p, const Vertex& r) {
    const std::int64_t XP = toFixed(p.x), XR = toFixed(r.x), YP = toFixed(p.y), YR = toFixed(r.y);
    if (XP == XR || YP == YR) return;
    const std::int64_t left = std::min(XP, XR), right = std::max(XP, XR);
    const std::int64_t top = std::min(YP, YR), bottom = std::max(YP, YR);
    // Centres on the left edge are drawn and on the right one not; on the top or the bottom as
    // the rule for horizontal edges says.
    std::int64_t colBegin = ceilDiv(left - kHalf, kOne), colEnd = ceilDiv(right - kHalf, kOne);
    std::int64_t rowBegin = kTopEdgeDrawn ? ceilDiv(top - kHalf, kOne) : floorDiv(top - kHalf, kOne) + 1;
    std::int64_t rowEnd = kTopEdgeDrawn ? ceilDiv(bottom - kHalf, kOne) : floorDiv(bottom - kHalf, kOne) + 1;
    const PixelRect& clip = target.clip;
    colBegin = std::max<std::int64_t>(colBegin, clip.x0);
    colEnd = std::min<std::int64_t>(colEnd, clip.x1);
    rowBegin = std::max<std::int64_t>(rowBegin, clip.y0);
    rowEnd = std::min<std::int64_t>(rowEnd, clip.y1);
    if (colBegin >= colEnd || rowBegin >= rowEnd) return;

    std::uint32_t colour = 0;
    for (int i = 0; i < 4; ++i) colour |= std::uint32_t(p.c[i]) << (8 * i);
    CpuImage& image = *target.image;
    const CpuTexture* texture = target.texture;
    const bool flatUv = p.u == r.u && p.v == r.v;
    if (!texture || flatUv) {
        const std::uint32_t src = texture ? modulate(colour, sample(*texture, p.u, p.v)) : colour;
        const std::uint32_t a = src >> 24;
        if (a == 0) return;
        for (std::int64_t y = rowBegin; y < rowEnd; ++y) {
            std::uint32_t* row = image.pixels + std::size_t(y) * std::size_t(image.stride);
            if (a == 255) {
                std::fill(row + colBegin, row + colEnd, src);
                continue;
            }
            const std::uint32_t ia = 255 - a;
            const std::uint32_t srb = mulLanes(src & 0x00ff00ffu, a), sag = mulLanes((src >> 8) & 0x00ff00ffu, a);
            for (std::int64_t x = colBegin; x < colEnd; ++x) {
                const std::uint32_t d = row[x];
                row[x] = (srb + mulLanes(d & 0x00ff00ffu, ia)) | (sag + mulLanes((d >> 8) & 0x00ff00ffu, ia)) << 8;
            }
        }
        return;
    }

    // Texture coordinates are linear in x alone and in y alone: per column and per row, as
    // texel positions in 8-bit fixed point.
    const double px0 = double(XP) / kOne, py0 = double(YP) / kOne;
    const double dudx = (double(r.u) - p.u) / (double(XR - XP) / kOne);
    const double dvdy = (double(r.v) - p.v) / (double(YR - YP) / kOne);
    const CpuTexture& t = *texture;
    auto texelX = [&](std::int64_t x) { return texelFixed(float(p.u + dudx * (double(x) + 0.5 - px0)), t.width); };
    auto texelY = [&](std::int64_t y) { return texelFixed(float(p.v + dvdy * (double(y) + 0.5 - py0)), t.height); };
    // One texel a pixel, each pixel at a texel's centre: glyphs and pictures at their own size.
    const std::int64_t sx0 = texelX(colBegin), sx1 = texelX(colEnd - 1);
    const bool copyX = (sx0 & 255) == 0 && sx1 - sx0 == (colEnd - 1 - colBegin) * 256 && sx0 >= 0 &&
                       (sx1 >> 8) < t.width;
    for (std::int64_t y = rowBegin; y < rowEnd; ++y) {
        std::uint32_t* row = image.pixels + std::size_t(y) * std::size_t(image.stride);
        const std::int64_t sy = texelY(y);
        const std::uint32_t wy = std::uint32_t(sy & 255);
        const int y0 = wrapIndex(sy >> 8, t.height, t.repeat), y1 = wrapIndex((sy >> 8) + 1, t.height, t.repeat);
        const std::uint32_t* r0 = &t.texels[std::size_t(y0) * std::size_t(t.width)];
        const std::uint32_t* r1 = &t.texels[std::size_t(y1) * std::size_t(t.width)];
        if (copyX && wy == 0) {
            const std::uint32_t* in = r0 + (sx0 >> 8);
            for (std::int64_t x = colBegin; x < colEnd; ++x, ++in) {
                const std::uint32_t texel = *in;
                if (texel >> 24 == 0) continue;  // a glyph's empty texels leave the pixel as it is
                row[x] = blend(row[x], modulate(colour, texel));
            }
            continue;
        }
        for (std::int64_t x = colBegin; x < colEnd; ++x) {
            const std::int64_t sx = texelX(x);
            const std::uint32_t wx = std::uint32_t(sx & 255);
            const int x0 = wrapIndex(sx >> 8, t.width, t.repeat), x1 = wrapIndex((sx >> 8) + 1, t.width, t.repeat);
            const std::uint32_t texel = lerpTexel(lerpTexel(r0[x0], r0[x1], wx), lerpTexel(r1[x0], r1[x1], wx), wy);
            row[x] = blend(row[x], modulate(colour, texel));
        }
    }
}

// Whether the six indices at `idx` are a rectangle as Dear ImGui writes one, (p, q, r) and
// (p, r, s), corners in order, edges axis-aligned, texture coordinates along them, one colour.
bool isRectangle(const ImDrawVert* vtx, const ImDrawIdx* idx) {
    if (idx[3] != idx[0] || idx[4] != idx[2]) return false;
    const ImDrawVert &p = vtx[idx[0]], &q = vtx[idx[1]], &r = vtx[idx[2]], &s = vtx[idx[5]];
    return p.col == q.col && p.col == r.col && p.col == s.col && p.pos.y == q.pos.y && q.pos.x == r.pos.x &&
           r.pos.y == s.pos.y && s.pos.x == p.pos.x && p.uv.y == q.uv.y && q.uv.x == r.uv.x && r.uv.y == s.uv.y &&
           s.uv.x == p.uv.x;
}

// A float bounded so that converting it to int is defined.
inline int toInt(float f) {
    if (!(f > -1e9f)) return -1000000000;
    if (f > 1e9f) return 1000000000;
    return int(f);
}

}  // namespace

void CpuRenderer::clear(CpuImage& image, std::uint32_t rgb) {
    const std::uint32_t pixel = 0xff000000u | (rgb & 0x00ffffffu);
    for (int y = 0; y < image.height; ++y) {
        std::uint32_t* row = image.pixels + std::size_t(y) * std::size_t(image.stride);
        std::fill(row, row + image.width, pixel);
    }
}

void CpuRenderer::render(const ImDrawData& data, CpuImage& image, int rowBegin, int rowEnd) const {
    const int fbWidth = toInt(data.DisplaySize.x * data.FramebufferScale.x);
    const int fbHeight = toInt(data.DisplaySize.y * data.FramebufferScale.y);
    if (fbWidth <= 0 || fbHeight <= 0 || !image.pixels) return;
    const PixelRect frame{0, std::max(0, rowBegin), std::min(fbWidth, image.width),
                          std::min({fbHeight, image.height, rowEnd})};
    if (frame.x0 >= frame.x1 || frame.y0 >= frame.y1) return;
    const ImVec2 offset = data.DisplayPos, scale = data.FramebufferScale;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        if (!list) continue;
        const ImDrawVert* vtx = list->VtxBuffer.Data;
        const ImDrawIdx* idxBuffer = list->IdxBuffer.Data;
        const unsigned vtxCount = unsigned(list->VtxBuffer.Size), idxCount = unsigned(list->IdxBuffer.Size);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;  // callbacks draw with OpenGL; a reset has nothing to reset
            // The backend's scissor box, in rows counted from the top.
            const ImVec2 clipMin((cmd.ClipRect.x - offset.x) * scale.x, (cmd.ClipRect.y - offset.y) * scale.y);
            const ImVec2 clipMax((cmd.ClipRect.z - offset.x) * scale.x, (cmd.ClipRect.w - offset.y) * scale.y);
            if (!(clipMax.x > clipMin.x) || !(clipMax.y > clipMin.y)) continue;
            const long long sx = toInt(clipMin.x), sw = toInt(clipMax.x - clipMin.x);
            const long long sy = toInt(float(fbHeight) - clipMax.y), sh = toInt(clipMax.y - clipMin.y);
            const long long top = fbHeight - (sy + sh), bottom = fbHeight - sy;
            Target target{&image,
                          PixelRect{int(std::max<long long>(frame.x0, sx)), int(std::max<long long>(frame.y0, top)),
                                    int(std::min<long long>(frame.x1, sx + sw)), int(std::min<long long>(frame.y1, bottom))},
                          textures_.find(cmd.TextureId)};
            if (target.clip.x0 >= target.clip.x1 || target.clip.y0 >= target.clip.y1) continue;
            if (cmd.IdxOffset > idxCount || cmd.ElemCount > idxCount - cmd.IdxOffset) continue;
            const ImDrawIdx* idx = idxBuffer + cmd.IdxOffset;
            const ImDrawVert* base = vtx + cmd.VtxOffset;
            const unsigned available = cmd.VtxOffset < vtxCount ? vtxCount - cmd.VtxOffset : 0;
            const unsigned count = cmd.ElemCount - cmd.ElemCount % 3;
            for (unsigned i = 0; i < count;) {
                if (idx[i] >= available || idx[i + 1] >= available || idx[i + 2] >= available) {
                    i += 3;
                    continue;
                }
                if (i + 6 <= count && idx[i + 5] < available && isRectangle(base, idx + i)) {
                    const Vertex p = vertexOf(base[idx[i]], offset, scale), r = vertexOf(base[idx[i + 2]], offset, scale);
                    if (inFixedRange(p) && inFixedRange(r)) {
                        drawRectangle(target, p, r);
                        i += 6;
                        continue;
                    }
                }
                const Vertex a = vertexOf(base[idx[i]], offset, scale), b = vertexOf(base[idx[i + 1]], offset, scale),
                             c = vertexOf(base[idx[i + 2]], offset, scale);
                if (inFixedRange(a) && inFixedRange(b) && inFixedRange(c)) {
                    drawTriangle(target, a, b, c);
                } else {
                    drawClippedTriangle(target, a, b, c);
                }
                i += 3;
            }
        }
    }
}

}  // namespace toolkit
