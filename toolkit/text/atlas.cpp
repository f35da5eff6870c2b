// The glyph atlas: glyphs rasterised with FreeType (colour ones scaled), packed into pages and
// found again.
#include "toolkit/text/atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace toolkit::text {

namespace {

// Premultiplied BGRA (FreeType's colour bitmaps) scaled by `scale` (at most 1) with an area
// filter, into straight-alpha RGBA of `dw` x `dh`.
void scaleColour(const FT_Bitmap& src, float scale, int dw, int dh, std::vector<std::uint8_t>& out) {
    const int sw = int(src.width), sh = int(src.rows);
    // At a scale of 0.5 the step is 2, and each destination pixel averages a block of 2 x 2 source
    // pixels.
    const float step = 1.0f / scale;  // source pixels per destination pixel
    out.assign(std::size_t(dw) * std::size_t(dh) * 4, 0);
    for (int dy = 0; dy < dh; ++dy) {
        const float y0 = float(dy) * step, y1 = std::min(float(sh), y0 + step);
        for (int dx = 0; dx < dw; ++dx) {
            const float x0 = float(dx) * step, x1 = std::min(float(sw), x0 + step);
            float sum[4] = {0, 0, 0, 0}, area = 0;
            for (int sy = int(y0); sy < int(std::ceil(y1)) && sy < sh; ++sy) {
                // The part of this source row inside the destination pixel. With a step of 1.5 the
                // second pixel spans 1.5 to 3, so row 1 weighs 0.5 and row 2 weighs 1.
                const float wy = std::min(y1, float(sy + 1)) - std::max(y0, float(sy));
                if (wy <= 0) continue;
                // The pitch is signed and can be negative for bitmaps stored bottom up, so the
                // offset is computed in a signed type.
                const unsigned char* row = src.buffer + std::ptrdiff_t(sy) * src.pitch;
                for (int sx = int(x0); sx < int(std::ceil(x1)) && sx < sw; ++sx) {
                    const float w = wy * (std::min(x1, float(sx + 1)) - std::max(x0, float(sx)));
                    if (w <= 0) continue;
                    const unsigned char* p = row + sx * 4;
                    for (int c = 0; c < 4; ++c) sum[c] += w * float(p[c]);
                    // The weights are added up because pixels at the right and bottom edges may
                    // cover less than a full step; dividing by the real area keeps them from
                    // turning dark.
                    area += w;
                }
            }
            if (area <= 0) continue;
            std::uint8_t* d = &out[(std::size_t(dy) * std::size_t(dw) + std::size_t(dx)) * 4];
            const float alpha = sum[3] / area;
            // Alpha under a half would round to 0, so the pixel stays transparent; this also keeps
            // the division below away from zero.
            if (alpha < 0.5f) continue;
            // Back to straight alpha: the colour sums carry alpha already.
            const float unpremultiply = 255.0f / sum[3];
            // Red and blue change places, BGRA to RGBA. A premultiplied 64 under alpha 128 comes
            // back as 128; the minimum keeps a colour above its alpha from wrapping round.
            d[0] = std::uint8_t(std::min(255.0f, sum[2] * unpremultiply + 0.5f));
            d[1] = std::uint8_t(std::min(255.0f, sum[1] * unpremultiply + 0.5f));
            d[2] = std::uint8_t(std::min(255.0f, sum[0] * unpremultiply + 0.5f));
            d[3] = std::uint8_t(std::min(255.0f, alpha + 0.5f));
        }
    }
}

}  // namespace

GlyphAtlas::GlyphAtlas(Faces& faces, GlyphTextures* textures, AtlasLimits limits)
    : faces_(faces), textures_(textures), limits_(limits) {}

void GlyphAtlas::reset(GlyphTextures* textures) {
    textures_ = textures;
    pages_.clear();
    glyphs_.clear();
    overflowed_ = false;
    // The epoch rises wherever glyphs_ is cleared, here and in startFrame(), so a change in it
    // means that earlier glyphs and their places no longer hold.
    ++epoch_;
}

void GlyphAtlas::startFrame() {
    // Pages are emptied only between frames: doing it in find() would let new glyphs overwrite
    // pixels that text already laid out in this frame still points to.
    if (!overflowed_) return;
    // The last frame wanted more than the pages hold: start again from empty pages, so what this
    // frame shows gets the room.
    glyphs_.clear();
    // The pages keep their textures and sizes; only the shelves go, and the old pixels are
    // overwritten as places are given out again.
    for (Page& page : pages_) {
        page.shelves.clear();
        page.bottom = 0;
    }
    overflowed_ = false;
    ++evictions_;
    ++epoch_;
}

GlyphAtlas::Stats GlyphAtlas::stats() const {
    Stats s;
    s.glyphs = glyphs_.size();
    for (const Page& page : pages_) {
        (page.format == GlyphTextures::Format::alpha ? s.alphaPages : s.colourPages) += 1;
        s.pixels += std::size_t(page.side) * std::size_t(page.side);
    }
    s.evictions = evictions_;
    s.full = overflowed_;
    return s;
}

// Packs in shelves: rows of fixed height filled from left to right, with new rows started from
// `bottom`. Places are not freed one by one, only all together. `page` points into pages_, so it
// holds only until another page is added.
bool GlyphAtlas::place(GlyphTextures::Format format, int w, int h, Page*& page, int& x, int& y) {
    if (w > limits_.maxSide || h > limits_.maxSide) return false;
    int count = 0;
    // The newest page is tried first. `count` covers all pages of this format only when none of
    // them had room, which is the one case that uses it.
    for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) {
        Page& p = *it;
        if (p.format != format) continue;
        ++count;
        // The lowest shelf that is tall enough without wasting much, then a new shelf.
        Shelf* best = nullptr;
        // A shelf may be taller than the glyph by half its height plus 2: for h = 20, shelves from
        // 20 to 32 will do, and the lowest of them is taken.
        for (Shelf& shelf : p.shelves)
            if (shelf.height >= h && shelf.height <= h + h / 2 + 2 && shelf.x + w <= p.side &&
                (!best || shelf.height < best->height))
                best = &shelf;
        if (!best && p.bottom + h <= p.side && w <= p.side) {
            p.shelves.push_back(Shelf{p.bottom, h, 0});
            p.bottom += h;
            best = &p.shelves.back();
        }
        if (best) {
            page = &p;
            x = best->x;
            y = best->y;
            best->x += w;
            return true;
        }
    }
    const int maxPages = format == GlyphTextures::Format::alpha ? limits_.maxAlphaPages : limits_.maxColourPages;
    if (count >= maxPages || !textures_) return false;
    int side = limits_.firstSide;
    // Each further page of a format is twice as large, up to the limit: with a first side of 512,
    // the third page has 2048.
    for (int i = 0; i < count && side < limits_.maxSide; ++i) side *= 2;
    side = std::min(side, limits_.maxSide);
    while (side < w || side < h) side *= 2;
    if (side > limits_.maxSide) return false;
    ImTextureID texture = textures_->createTexture(side, side, format);
    if (!texture) return false;
    pages_.push_back(Page{texture, side, format, {}, 0});
    // The new page is last in pages_ and so is tried first; being empty and large enough, it takes
    // the glyph, and the call goes no deeper.
    return place(format, w, h, page, x, y);
}

// Returns false only when no place was found. Everything else, a glyph without pixels or one
// FreeType cannot load included, returns true, so that find() stores the result and does not try
// again.
bool GlyphAtlas::rasterise(FaceId face, std::uint32_t glyph, float emPixels, AtlasGlyph& out) {
    FT_Face ft = faces_.rasteriser(face);
    if (!ft) return true;  // nothing to draw, and nothing to retry
    const bool colour = faces_.colour(face);
    float scale = 1;
    if (FT_IS_SCALABLE(ft)) {
        // FreeType takes sizes in 64ths of a point, and at 72 dpi a point is a pixel: 13.5 pixels
        // are passed as 864.
        if (FT_Set_Char_Size(ft, 0, FT_F26Dot6(emPixels * 64 + 0.5f), 72, 72) != 0) return true;
    } else if (ft->num_fixed_sizes > 0) {
        // A bitmap font: the smallest strike at least as large as the em, else the largest.
        int best = 0;
        for (int i = 1; i < ft->num_fixed_sizes; ++i) {
            const FT_Pos have = ft->available_sizes[best].y_ppem, now = ft->available_sizes[i].y_ppem;
            const FT_Pos want = FT_Pos(emPixels * 64);
            // With strikes of 20, 40 and 96 pixels, an em of 32 goes from 20 to 40 and stays
            // there; an em of 128 ends at 96.
            if ((now >= want && (have < want || now < have)) || (have < want && now > have)) best = i;
        }
        if (FT_Select_Size(ft, best) != 0 || ft->available_sizes[best].y_ppem <= 0) return true;
        // Strikes are shrunk but never enlarged: an em of 32 from the strike of 40 gives 0.8, and
        // one of 128 from 96 stays at 1.
        scale = std::min(1.0f, emPixels / (float(ft->available_sizes[best].y_ppem) / 64.0f));
    } else {
        return true;
    }
    const FT_Int32 flags = (colour ? FT_LOAD_COLOR : 0) | (FT_IS_SCALABLE(ft) ? FT_LOAD_TARGET_LIGHT : 0);
    if (FT_Load_Glyph(ft, glyph, flags) != 0) return true;
    FT_GlyphSlot slot = ft->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return true;
    // The bitmap belongs to the face's glyph slot and lasts only until the next glyph is loaded,
    // so its pixels are copied out below.
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.width == 0 || bitmap.rows == 0 || !bitmap.buffer) return true;

    GlyphTextures::Format format = GlyphTextures::Format::alpha;
    int w = int(bitmap.width), h = int(bitmap.rows);
    std::vector<std::uint8_t>& pixels = scratch_;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
        format = GlyphTextures::Format::rgba;
        // At least one pixel each way, so a very thin glyph does not round away to nothing.
        w = std::max(1, int(std::lround(float(bitmap.width) * scale)));
        h = std::max(1, int(std::lround(float(bitmap.rows) * scale)));
        // The scale is taken again from the rounded width so that the columns span the whole
        // source: 109 pixels at 0.3 become 33, which is a scale of about 0.303.
        scaleColour(bitmap, float(w) / float(bitmap.width), w, h, pixels);
        out.colour = true;
    } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        if (scale < 1) return true;  // a monochrome bitmap strike of another size: not drawn
        pixels.assign(std::size_t(w) * std::size_t(h), 0);
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
            // Grey bitmaps have a byte for each pixel, monochrome ones a bit, the highest first:
            // pixel 10 is bit 0x20 of byte 1.
            for (int x = 0; x < w; ++x)
                pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                    bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ? row[x] : (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        }
    } else {
        return true;
    }

    // A border of one empty pixel keeps filtering from reaching a neighbour.
    Page* page = nullptr;
    int x = 0, y = 0;
    if (!place(format, w + 2, h + 2, page, x, y)) return false;
    const int bytes = format == GlyphTextures::Format::rgba ? 4 : 1;
    // Zeroed and sent with its border, so the upload also wipes whatever an earlier glyph left in
    // this place.
    std::vector<std::uint8_t> padded(std::size_t(w + 2) * std::size_t(h + 2) * std::size_t(bytes), 0);
    for (int row = 0; row < h; ++row)
        std::copy_n(&pixels[std::size_t(row) * std::size_t(w) * std::size_t(bytes)], std::size_t(w) * std::size_t(bytes),
                    &padded[(std::size_t(row + 1) * std::size_t(w + 2) + 1) * std::size_t(bytes)]);
    textures_->updateTexture(page->texture, x, y, w + 2, h + 2, format, padded.data());
    const float side = float(page->side);
    out.texture = page->texture;
    // The coordinates leave the border out: a glyph 8 wide placed at x = 10 on a page of 512 runs
    // from 11/512 to 19/512.
    out.uv0 = ImVec2(float(x + 1) / side, float(y + 1) / side);
    out.uv1 = ImVec2(float(x + 1 + w) / side, float(y + 1 + h) / side);
    out.width = float(w);
    out.height = float(h);
    // The offsets were measured at the strike's size, so they shrink together with the bitmap.
    out.left = float(slot->bitmap_left) * scale;
    out.top = float(slot->bitmap_top) * scale;
    return true;
}

const AtlasGlyph* GlyphAtlas::find(FaceId face, std::uint32_t glyph, float emPixels) {
    // Sizes are told apart in 64ths of a pixel, so 13.0 and 13.004 share one glyph. Negative sizes
    // become 0 first, as converting a negative float to an unsigned integer is undefined.
    const Key key{glyph, face, std::uint32_t(std::max(0.0f, emPixels) * 64 + 0.5f)};
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return &it->second;
    if (!textures_ || emPixels <= 0 || emPixels > 4096) return nullptr;
    AtlasGlyph made;
    if (!rasterise(face, glyph, emPixels, made)) {
        // The glyph is not stored, so it is missing for now; the flag makes the next startFrame()
        // empty the pages, after which it can be tried again.
        overflowed_ = true;
        return nullptr;
    }
    return &glyphs_.emplace(key, made).first->second;
}

}  // namespace toolkit::text
