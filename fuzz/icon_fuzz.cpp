// Icon files: any bytes, decoded and scaled at the sizes rows draw icons at (32 x 40, 64 x 80 at
// scale 2, and 1 x 1). Each input is tried three ways:
//  - the bytes as they are, as a user's folder may hold them;
//  - the same bytes with every chunk checksum mended, so mutations inside chunks reach the decoder
//    rather than stopping at the checksum (libspng itself is not instrumented to guide us there);
//  - for bytes that are not a PNG, a well-formed PNG built around them (header fields from the
//    first five bytes, the rest as pixel rows), which drives the scaler over every format and size.
// Checked: the result fits the size asked for and holds width * height pixels; whether bytes
// decode does not depend on the size asked for; and scaling keeps alpha and colour within the range
// of the picture's own pixels.
#include "toolkit/pictures/picture.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t read32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}
void check(bool ok) {
    if (!ok) std::abort();
}

// Returns whether the bytes decode.
bool decodeAndCheck(const Bytes& png) {
    // Reference: the picture at its own size, when it is small enough to be decoded unscaled.
    const bool small = png.size() >= 24 && read32(&png[16]) <= 256 && read32(&png[20]) <= 256;
    const base::Result<toolkit::Pixels> full =
        small ? toolkit::decodePicture(png, 256, 256) : base::Error{base::ErrorKind::limit, "not small"};
    int low[4] = {255, 255, 255, 255}, high[4] = {0, 0, 0, 0};  // colour over visible pixels, alpha over all
    if (full)
        for (std::size_t i = 0; i < full->rgba.size(); i += 4)
            for (int c = 0; c < 4; ++c)
                if (c == 3 || full->rgba[i + 3] > 0)
                    low[c] = std::min<int>(low[c], full->rgba[i + c]), high[c] = std::max<int>(high[c], full->rgba[i + c]);

    int decoded = 0;
    const std::pair<int, int> sizes[] = {{32, 40}, {64, 80}, {1, 1}};
    for (auto [maxWidth, maxHeight] : sizes) {
        const auto pixels = toolkit::decodePicture(png, maxWidth, maxHeight);
        if (!pixels) continue;
        ++decoded;
        check(pixels->width >= 1 && pixels->width <= maxWidth && pixels->height >= 1 && pixels->height <= maxHeight);
        check(pixels->rgba.size() == std::size_t(pixels->width) * pixels->height * 4);
        if (!full) continue;
        for (std::size_t i = 0; i < pixels->rgba.size(); i += 4)
            for (int c = 0; c < 4; ++c)
                if (c == 3 || pixels->rgba[i + 3] > 0) check(pixels->rgba[i + c] >= low[c] && pixels->rgba[i + c] <= high[c]);
    }
    check(decoded == 0 || decoded == 3);
    check(!full || decoded == 3);
    return decoded != 0;
}

// The bytes with each chunk's checksum recomputed, as far as the chunk lengths lead.
Bytes mended(Bytes png) {
    for (std::size_t pos = 8; pos + 12 <= png.size();) {
        const std::uint32_t length = read32(&png[pos]);
        if (length > png.size() - pos - 12) break;
        const std::uint32_t crc = crc32(0, &png[pos + 4], length + 4);
        for (int i = 0; i < 4; ++i) png[pos + 8 + length + i] = std::uint8_t(crc >> (24 - 8 * i));
        pos += 12 + length;
    }
    return png;
}

void appendChunk(Bytes& png, const char* type, const Bytes& data) {
    put32(png, std::uint32_t(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, std::uint32_t(crc32(0, &png[start], std::uint32_t(png.size() - start))));
}

const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// A valid PNG whose header comes from in[0..4] and whose pixel rows (filter bytes made valid)
// and palette come from the rest, repeated as needed.
Bytes built(const std::uint8_t* in, std::size_t size) {
    static constexpr std::uint8_t kFormats[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                                   {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    const std::uint32_t width = 1 + (in[0] | in[1] << 8) % 128, height = 1 + (in[2] | in[3] << 8) % 128;
    const auto [colorType, depth] = std::pair{kFormats[(in[4] & 15) % 15][0], kFormats[(in[4] & 15) % 15][1]};
    const bool interlaced = in[4] & 0x10, transparency = in[4] & 0x20;
    const std::uint8_t* rest = in + 5;
    const std::size_t restSize = size - 5;
    std::size_t next = 0;
    auto byte = [&] { return restSize ? rest[next++ % restSize] : std::uint8_t(0); };

    Bytes png(kSignature, kSignature + 8), body, raw;
    put32(body, width);
    put32(body, height);
    body.insert(body.end(), {depth, colorType, 0, 0, std::uint8_t(interlaced)});
    appendChunk(png, "IHDR", body);
    const int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    const int entries = depth < 8 ? 1 << depth : 256;  // a full palette for the bit depth
    if (colorType == 3) {
        body.clear();
        for (int i = 0; i < entries * 3; ++i) body.push_back(byte());
        appendChunk(png, "PLTE", body);
    }
    if (transparency && colorType != 4 && colorType != 6) {
        body.clear();
        for (int i = 0, n = colorType == 3 ? entries : colorType == 2 ? 6 : 2; i < n; ++i) body.push_back(byte());
        if (depth < 16 && colorType != 3)  // the key colour must fit the bit depth
            for (std::size_t i = 0; i < body.size(); i += 2) body[i] = 0, body[i + 1] &= (1 << depth) - 1;
        appendChunk(png, "tRNS", body);
    }
    static constexpr std::uint32_t kX0[7] = {0, 4, 0, 2, 0, 1, 0}, kDx[7] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr std::uint32_t kY0[7] = {0, 0, 4, 0, 2, 0, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const std::uint32_t x0 = interlaced ? kX0[pass] : 0, dx = interlaced ? kDx[pass] : 1;
        const std::uint32_t y0 = interlaced ? kY0[pass] : 0, dy = interlaced ? kDy[pass] : 1;
        if (x0 >= width || y0 >= height) continue;
        const std::size_t rowBytes = ((width - x0 + dx - 1) / dx * channels * depth + 7) / 8;
        for (std::uint32_t y = y0; y < height; y += dy) {
            raw.push_back(byte() % 5);
            for (std::size_t i = 0; i < rowBytes; ++i) raw.push_back(byte());
        }
    }
    Bytes idat(compressBound(uLong(raw.size())));
    uLongf idatSize = uLongf(idat.size());
    compress2(idat.data(), &idatSize, raw.data(), uLong(raw.size()), 1);
    idat.resize(idatSize);
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", {});
    return png;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes bytes(data, data + size);
    decodeAndCheck(bytes);
    if (size >= 8 && std::memcmp(data, kSignature, 8) == 0) {
        const Bytes fixed = mended(bytes);
        if (fixed != bytes) decodeAndCheck(fixed);
    } else if (size >= 5) {
        check(decodeAndCheck(built(data, size)));  // well-formed by construction
    }
    return 0;
}
