// Pictures: turns the bytes of an icon file into small RGBA pixels, ready to upload as a texture.
//
// Supports:
//  - PNG of every colour type and bit depth (grey, grey+alpha, RGB, RGBA, palette, 1 to 16 bits),
//    with tRNS transparency and Adam7 interlacing, converted to 8-bit RGBA, up to 16384 x 16384;
//  - scaling down on the fly while rows are decoded (area averaging, weighted by alpha so that
//    transparent pixels lend no colour), so memory follows the result's size plus a few rows
//    (interlaced pictures: plus 32 bytes of sums per result pixel), not the size the file declares;
//  - decoding a row at a time, stopping between rows whenever the caller asks and going on later,
//    so that a large picture never holds up the window; from bytes in memory or from a file read
//    as decoding goes (never whole, whatever its size);
//  - hostile bytes: only the bounds below, each far above what a picture needs (an ancillary chunk
//    over its limit is skipped unread; too many chunks besides the image data, or too much in
//    them, fail), every checksum through IEND enforced, and any error gives no picture.
// Does not:
//  - scale up, keep the aspect ratio (each side is fitted on its own), or apply gamma, colour
//    profiles or other ancillary chunks;
//  - read any format other than PNG, or touch the GPU (plain CPU code, testable without a window).
#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace toolkit {

// 8-bit RGBA pixels, row-major, straight alpha.
struct Pixels { int width = 0; int height = 0; std::vector<std::uint8_t> rgba; };

// Largest width and largest height a picture may declare. Decoding time grows with the pixel
// count whatever the result's size (a few seconds of one core at 16384 x 16384, spread over frames
// so the window stays responsive), so this bounds the time one hostile icon can take; a single row
// stays small (16384 pixels of 16-bit RGBA are 128 KiB), which bounds the decoder's row buffers.
inline constexpr int kMaxPictureSide = 16384;
// Largest single ancillary chunk (text, profile, metadata) that is read; a larger one is skipped
// unread. Nothing we draw needs any of them.
inline constexpr std::size_t kMaxPictureChunkBytes = std::size_t{1} << 20;
// Largest total of ancillary chunks kept while decoding, so endless chunks cannot grow memory.
inline constexpr std::size_t kMaxPictureChunkCacheBytes = std::size_t{4} << 20;
// Bytes of chunks other than the image data (anything after the image's last row included) that
// a file may hold, and how many such chunks: what reading through them may cost before a picture
// shows, which cannot be split between frames. Past either, a flood of chunks gives no picture.
inline constexpr std::uint64_t kMaxPictureOtherBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxPictureOtherChunks = std::uint64_t{1} << 18;

// One picture being decoded, a row at a time.
class PictureDecoder {
public:
    // Starts decoding PNG `bytes` (which must outlive the decoder) to fit within maxWidth x
    // maxHeight (each side scaled independently, never up): reads the header. ErrorKind::decode when
    // the bytes are not a PNG within the limits; ErrorKind::limit when maxWidth or maxHeight is
    // below 1.
    static base::Result<std::unique_ptr<PictureDecoder>> open(std::span<const std::uint8_t> bytes, int maxWidth,
                                                              int maxHeight);
    // The same for the regular file at `path`, opened now and read as decoding goes, closed with
    // the decoder; ErrorKind::read when it cannot be opened or is not a regular file.
    static base::Result<std::unique_ptr<PictureDecoder>> openFile(const std::string& path, int maxWidth,
                                                                  int maxHeight);
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;

    // Decodes rows until the picture is done, or `stop` returns true (asked after each row, never
    // before the first). True when done (take() has it), false while rows remain; ErrorKind::decode
    // when the bytes turn out not to be a picture, or pass the limits.
    base::Result<bool> advance(const std::function<bool()>& stop);
    // The picture, once advance() said it is done.
    Pixels take();
    // The pixels the header declares, whatever the result's size: what decoding costs, as the
    // time goes on the rows read from the file.
    std::uint64_t pixelCount() const;

private:
    struct State;
    explicit PictureDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Decodes PNG bytes whole, as PictureDecoder does without stopping: scaled down so the result fits
// within maxWidth x maxHeight. ErrorKind::decode when the bytes are not a decodable PNG or exceed
// the limits; ErrorKind::limit when maxWidth or maxHeight is below 1.
base::Result<Pixels> decodePicture(std::span<const std::uint8_t> bytes, int maxWidth, int maxHeight);

}  // namespace toolkit
