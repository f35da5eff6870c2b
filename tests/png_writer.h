// PNGs of one colour at any size up to the decoder's limit, written in a moment for the tests:
// every row after the first is the same (filter Up, nothing changes), so it is compressed once,
// flushed to a byte boundary, and repeated; the checksums are computed, not assumed.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pngwriter {

inline void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char(v >> shift);
}

inline void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, std::uint32_t(data.size()));
    const std::size_t start = png.size();
    png += type;
    png += data;
    put32(png, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + start), uInt(png.size() - start))));
}

// Deflates `in` into `out` with `flush`.
inline void deflateInto(z_stream& z, const std::vector<unsigned char>& in, int flush, std::string& out) {
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = uInt(in.size());
    unsigned char buffer[1 << 16];
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        deflate(&z, flush);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
}

// A `width` x `height` PNG of 8-bit (or, with `deep`, 16-bit) RGB in one colour. `level` is zlib's
// compression level: 0 stores the rows as they are, so the file is about as large as the picture
// (width * height * 3, or 6 with `deep`, bytes).
inline std::string solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                         bool deep = false, int level = 6) {
    const std::size_t pixelBytes = deep ? 6 : 3;
    std::string png("\x89PNG\r\n\x1a\n", 8), ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr += char(deep ? 16 : 8);
    ihdr += char(2);  // RGB
    ihdr += std::string(3, '\0');
    chunk(png, "IHDR", ihdr);

    std::vector<unsigned char> first(1 + width * pixelBytes, 0), rest(1 + width * pixelBytes, 0);
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t rgb[3] = {r, g, b};
        for (int c = 0; c < 3; ++c)
            for (std::size_t k = 0; k < pixelBytes / 3; ++k) first[1 + x * pixelBytes + c * (pixelBytes / 3) + k] = rgb[c];
    }
    rest[0] = 2;  // Up: each row the same as the one above
    z_stream z{};
    deflateInit(&z, level);
    std::string idat, again;
    deflateInto(z, first, Z_FULL_FLUSH, idat);
    if (height > 1) deflateInto(z, rest, Z_FULL_FLUSH, again);  // independent of what came before
    deflateEnd(&z);
    uLong adler = adler32(adler32(0, nullptr, 0), first.data(), uInt(first.size()));
    const uLong restAdler = adler32(adler32(0, nullptr, 0), rest.data(), uInt(rest.size()));
    for (std::uint32_t y = 1; y < height; ++y) {
        idat += again;
        adler = adler32_combine(adler, restAdler, z_off_t(rest.size()));
    }
    idat += std::string("\x03\x00", 2);  // a final, empty block
    put32(idat, std::uint32_t(adler));
    // IDAT chunks of at most 1 MiB, as encoders write them.
    for (std::size_t at = 0; at < idat.size(); at += std::size_t{1} << 20) chunk(png, "IDAT", idat.substr(at, std::size_t{1} << 20));
    chunk(png, "IEND", "");
    return png;
}

}  // namespace pngwriter
