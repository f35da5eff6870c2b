// The glyph atlas: glyphs rasterised by FreeType into textures, keyed by face, glyph index and
// pixel size (never by code point), so any glyph of any plane has a place.
//
// Supports:
//  - monochrome glyphs as 8-bit coverage in alpha pages (the texture store keeps them as it
//    likes), with light hinting at the device's pixel size, drawn in any colour;
//  - colour glyphs (CBDT/CBLC and sbix bitmaps, COLR layers) in RGBA pages, scaled to the em with
//    an area filter in premultiplied space, stored with straight alpha;
//  - pages made on demand, the first small, each later one twice as large up to a side limit, their
//    number bounded; new glyphs sent to the texture with a sub-image upload, no copy kept;
//  - a full atlas degrades, never grows: a glyph that finds no room is reported missing (drawn
//    as a box) for the rest of the frame, and the next frame starts from empty pages.
// Does not: keep glyphs across a change of pixel size beyond the bounds, or hint colour glyphs.
#pragma once

#include "toolkit/text/faces.h"

#include <imgui.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace toolkit::text {

// Where the atlas keeps its pages: textures the renderer draws from.
class GlyphTextures {
public:
    enum class Format { alpha, rgba };
    virtual ~GlyphTextures() = default;
    // A texture of `width` x `height` pixels, all transparent; nullptr when none could be made.
    // An alpha page must draw as the vertex colour times its coverage, however it is stored.
    virtual ImTextureID createTexture(int width, int height, Format format) = 0;
    // Replaces the pixels of the rectangle at (x, y) with `pixels`, rows of width * (1 or 4) bytes.
    virtual void updateTexture(ImTextureID texture, int x, int y, int width, int height, Format format,
                               const std::uint8_t* pixels) = 0;
};

// One glyph's place in the atlas, in device pixels relative to its pen position on the baseline.
struct AtlasGlyph {
    ImTextureID texture = nullptr;  // nullptr: nothing to draw (a space)
    ImVec2 uv0, uv1;
    float left = 0, top = 0;        // the bitmap's top-left corner: x right of the pen, y above the baseline
    float width = 0, height = 0;    // drawn size
    bool colour = false;
};

struct AtlasLimits {
    int firstSide = 128;      // side of the first page of each kind
    int maxSide = 1024;       // largest page side
    int maxAlphaPages = 5;    // 128, 256, 512, 1024 and 1024 pixels square
    int maxColourPages = 4;
};

class GlyphAtlas {
public:
    GlyphAtlas(Faces& faces, GlyphTextures* textures, AtlasLimits limits = {});
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // The glyph `glyph` of `face` at an em of `emPixels` device pixels, rasterised on first use;
    // nullptr when it has no room (or no texture store is set), so the caller draws a box.
    const AtlasGlyph* find(FaceId face, std::uint32_t glyph, float emPixels);
    // Call once per frame before drawing: when the last frame ran out of room, starts afresh.
    void startFrame();
    // Forgets every glyph and page (the texture store changed or its textures were lost).
    void reset(GlyphTextures* textures);
    // Changes whenever glyphs are forgotten: what find returned before stays valid until then.
    std::uint64_t epoch() const { return epoch_; }

    struct Stats {
        std::size_t glyphs = 0, alphaPages = 0, colourPages = 0, pixels = 0;
        std::uint64_t evictions = 0;
        bool full = false;
    };
    Stats stats() const;

private:
    struct Shelf {
        int y = 0, height = 0, x = 0;
    };
    struct Page {
        ImTextureID texture = nullptr;
        int side = 0;
        GlyphTextures::Format format = GlyphTextures::Format::alpha;
        std::vector<Shelf> shelves;
        int bottom = 0;  // first row under the last shelf
    };
    struct Key {
        std::uint32_t glyph;
        std::uint16_t face;
        std::uint32_t size;  // em in 1/64 pixels
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::size_t(k.glyph) * 0x9E3779B97F4A7C15ull ^ std::size_t(k.face) << 40 ^ std::size_t(k.size) * 0x85EBCA6Bull;
        }
    };

    // Places a w x h rectangle; the page and position, or false when there is no room.
    bool place(GlyphTextures::Format format, int w, int h, Page*& page, int& x, int& y);
    bool rasterise(FaceId face, std::uint32_t glyph, float emPixels, AtlasGlyph& out);

    Faces& faces_;
    GlyphTextures* textures_;
    AtlasLimits limits_;
    std::vector<Page> pages_;
    std::unordered_map<Key, AtlasGlyph, KeyHash> glyphs_;
    bool overflowed_ = false;
    std::uint64_t evictions_ = 0;
    std::uint64_t epoch_ = 1;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace toolkit::text
