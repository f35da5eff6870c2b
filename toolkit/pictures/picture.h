// Pictures: turns the bytes of an icon file into small RGBA pixels, ready to upload as a texture.
//
// Supports:
//  - PNG of every colour type and bit depth (grey, grey+alpha, RGB, RGBA, palette, 1 to 16 bits),
//    with tRNS transparency and Adam7 interlacing, converted to 8-bit RGBA;
//  - scaling down on the fly while rows are decoded (area averaging, weighted by alpha so that
//    transparent pixels lend no colour), so memory follows the result's size plus a few rows
//    (interlaced pictures: plus 32 bytes of sums per result pixel), not the size the file declares;
//  - hostile bytes: size and chunk limits (an ancillary chunk over the size limit is skipped
//    unread; too many, or too much in all, fail), every checksum through IEND enforced, and any
//    error gives no picture.
// Does not:
//  - scale up, keep the aspect ratio (each side is fitted on its own), or apply gamma, colour
//    profiles or other ancillary chunks;
//  - read any format other than PNG, or touch the GPU (plain CPU code, testable without a window).
#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace toolkit {

// 8-bit RGBA pixels, row-major, straight alpha.
struct Pixels { int width = 0; int height = 0; std::vector<std::uint8_t> rgba; };

// Largest width and largest height a picture may declare. Far beyond any icon; a single row stays
// small (16384 pixels of 16-bit RGBA are 128 KiB), which bounds the decoder's row buffers.
inline constexpr int kMaxPictureSide = 16384;
// Largest width * height a picture may declare (16 Mi pixels, e.g. 4096 x 4096 or a 12-megapixel
// photo). Decoding time grows with the pixel count whatever the result's size (about a quarter of
// a second on one desktop core at this cap), so this bounds the time one hostile icon can take.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 24;
// Largest single ancillary chunk (text, profile, metadata) that is read; a larger one is skipped
// unread. Nothing we draw needs any of them.
inline constexpr std::size_t kMaxPictureChunkBytes = std::size_t{1} << 20;
// Largest total of ancillary chunks kept while decoding, so endless chunks cannot grow memory.
inline constexpr std::size_t kMaxPictureChunkCacheBytes = std::size_t{4} << 20;

// Decodes PNG bytes and scales them down so the result fits within maxWidth x maxHeight (each side
// scaled independently, never up). ErrorKind::decode when the bytes are not a decodable PNG or
// exceed the limits; ErrorKind::limit when maxWidth or maxHeight is below 1.
base::Result<Pixels> decodePicture(std::span<const std::uint8_t> bytes, int maxWidth, int maxHeight);

}  // namespace toolkit
