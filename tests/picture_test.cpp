// decodePicture and PictureDecoder: every PNG format decodes to the right RGBA, scaling averages by
// area and alpha, decoding stops between rows and goes on, files stream, and hostile bytes give no
// picture, quickly and within bounded memory. The PNGs are built here
// with zlib, so every byte of each fixture is visible in the test.
#include "toolkit/pictures/picture.h"

#include "png_writer.h"
#include "sanitizer_build.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#if defined(__linux__)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

// ---- A small PNG writer ------------------------------------------------------------------------

void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void appendChunk(Bytes& png, const char* type, const Bytes& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, static_cast<std::uint32_t>(crc32(0, &png[start], static_cast<uInt>(png.size() - start))));
}

Bytes ihdrBody(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t colorType,
               bool interlaced) {
    Bytes body;
    put32(body, width);
    put32(body, height);
    body.insert(body.end(), {bitDepth, colorType, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    return body;
}

const Bytes kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Deflates the rows that `nextRow` appends one at a time (false when there are no more), so a large
// picture never has to be held uncompressed.
Bytes deflateRows(const std::function<bool(Bytes&)>& nextRow) {
    z_stream z{};
    deflateInit(&z, 6);
    Bytes out, row;
    std::uint8_t buffer[1 << 16];
    bool more = true;
    int flush = Z_NO_FLUSH;
    do {
        row.clear();
        more = nextRow(row);
        flush = more ? Z_NO_FLUSH : Z_FINISH;
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(row.size());
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    } while (more);
    deflateEnd(&z);
    return out;
}

// A picture to encode: its samples per pixel (one per channel, at the bit depth) and extra chunks.
struct PngLayout {
    std::uint32_t width = 0, height = 0;
    std::uint8_t colorType = 6, bitDepth = 8;
    bool interlaced = false;
    std::function<std::vector<std::uint16_t>(std::uint32_t x, std::uint32_t y)> samples;
    Bytes plte, trns;                                   // chunk bodies, when not empty
    std::vector<std::pair<std::string, Bytes>> before;  // chunks placed before IDAT
};

// Encodes scanlines with filter type 0, packing sub-byte samples from the high bits down.
Bytes scanline(const PngLayout& s, std::uint32_t y, std::uint32_t x0, std::uint32_t dx) {
    Bytes line{0};
    std::uint32_t bits = 0, acc = 0;
    for (std::uint32_t x = x0; x < s.width; x += dx) {
        for (std::uint16_t v : s.samples(x, y)) {
            if (s.bitDepth == 16) {
                line.push_back(static_cast<std::uint8_t>(v >> 8));
                line.push_back(static_cast<std::uint8_t>(v));
            } else {
                acc = (acc << s.bitDepth) | v;
                bits += s.bitDepth;
                if (bits == 8) line.push_back(static_cast<std::uint8_t>(acc)), bits = 0, acc = 0;
            }
        }
    }
    if (bits) line.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
    return line;
}

constexpr std::uint32_t kStartX[7] = {0, 4, 0, 2, 0, 1, 0}, kStepX[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr std::uint32_t kStartY[7] = {0, 0, 4, 0, 2, 0, 1}, kStepY[7] = {8, 8, 8, 4, 4, 2, 2};

Bytes makePng(const PngLayout& s) {
    Bytes png = kSignature;
    appendChunk(png, "IHDR", ihdrBody(s.width, s.height, s.bitDepth, s.colorType, s.interlaced));
    for (const auto& [type, body] : s.before) appendChunk(png, type.c_str(), body);
    if (!s.plte.empty()) appendChunk(png, "PLTE", s.plte);
    if (!s.trns.empty()) appendChunk(png, "tRNS", s.trns);
    // Non-interlaced is one pass over every row; Adam7 is seven passes over sub-lattices.
    int pass = s.interlaced ? 0 : -1;
    std::uint32_t y = pass < 0 ? 0 : kStartY[0];
    Bytes idat = deflateRows([&](Bytes& row) {
        for (;;) {
            const std::uint32_t x0 = pass < 0 ? 0 : kStartX[pass], dx = pass < 0 ? 1 : kStepX[pass];
            const std::uint32_t dy = pass < 0 ? 1 : kStepY[pass];
            if (y < s.height && x0 < s.width) {
                row = scanline(s, y, x0, dx);
                y += dy;
                return true;
            }
            if (pass < 0 || pass == 6) return false;
            y = kStartY[++pass];
        }
    });
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", {});
    return png;
}

// ---- A reference scaler: area averaging in doubles, weighted by alpha ----------------------------

struct Picture {
    std::uint32_t width, height;
    std::function<Rgba(std::uint32_t x, std::uint32_t y)> at;
};

std::vector<Rgba> referenceScale(const Picture& p, std::uint32_t w, std::uint32_t h) {
    std::vector<Rgba> out;
    const double sx = double(p.width) / w, sy = double(p.height) / h;
    for (std::uint32_t oy = 0; oy < h; ++oy)
        for (std::uint32_t ox = 0; ox < w; ++ox) {
            double sum[4] = {}, weights = 0;
            for (std::uint32_t y = 0; y < p.height; ++y) {
                const double wy = std::max(0.0, std::min(y + 1.0, (oy + 1) * sy) - std::max(double(y), oy * sy));
                for (std::uint32_t x = 0; wy > 0 && x < p.width; ++x) {
                    const double wx = std::max(0.0, std::min(x + 1.0, (ox + 1) * sx) - std::max(double(x), ox * sx));
                    const Rgba c = p.at(x, y);
                    const double wa = wx * wy * c[3];
                    for (int i = 0; i < 3; ++i) sum[i] += wa * c[i];
                    sum[3] += wa;
                    weights += wx * wy;
                }
            }
            Rgba px{};
            for (int i = 0; i < 3; ++i) px[i] = sum[3] > 0 ? std::uint8_t(std::lround(sum[i] / sum[3])) : 0;
            px[3] = std::uint8_t(std::lround(sum[3] / weights));
            out.push_back(px);
        }
    return out;
}

Rgba pixelAt(const toolkit::Pixels& p, int x, int y) {
    const std::size_t i = (std::size_t(y) * p.width + x) * 4;
    return {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2], p.rgba[i + 3]};
}

// The decoded pixels, or nullopt when the bytes do not decode.
std::optional<toolkit::Pixels> decode(const Bytes& bytes, int maxWidth, int maxHeight) {
    base::Result<toolkit::Pixels> pixels = toolkit::decodePicture(bytes, maxWidth, maxHeight);
    if (!pixels) return std::nullopt;
    return std::move(pixels).value();
}

std::string show(const Rgba& c) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d,%d,%d,%d)", c[0], c[1], c[2], c[3]);
    return text;
}

// ---- Every format: kept as is when it fits, and area-averaged when scaled -----------------------

// The colours every format case draws from: a pattern with varied colour and alpha.
Rgba reference(std::uint32_t x, std::uint32_t y) {
    return {std::uint8_t(x * 19 + y * 3), std::uint8_t(200 - x * 7), std::uint8_t(y * 23),
            std::uint8_t(x % 3 == 0 ? 255 : (x * 40 + y * 17) % 256)};
}

const std::array<Rgba, 5> kPalette = {{{255, 0, 0, 0}, {0, 255, 0, 128}, {0, 0, 255, 200},
                                       {255, 255, 0, 255}, {10, 20, 30, 255}}};

struct FormatCase {
    const char* name;
    std::uint8_t colorType, bitDepth;
    bool interlaced;
    std::function<std::vector<std::uint16_t>(std::uint32_t, std::uint32_t)> samples;
    std::function<Rgba(std::uint32_t, std::uint32_t)> expected;
    Bytes plte = {}, trns = {};
};

Bytes paletteBody(std::size_t n) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) b.insert(b.end(), {kPalette[i][0], kPalette[i][1], kPalette[i][2]});
    return b;
}
Bytes paletteAlpha(std::size_t n) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) b.push_back(kPalette[i][3]);
    return b;
}

std::vector<FormatCase> formatCases() {
    using S = std::vector<std::uint16_t>;
    auto ref = [](std::uint32_t x, std::uint32_t y) { return reference(x, y); };
    auto rgba8 = [](std::uint32_t x, std::uint32_t y) { Rgba c = reference(x, y); return S{c[0], c[1], c[2], c[3]}; };
    auto grey = [](std::uint32_t x, std::uint32_t y) { return std::uint8_t(x * 29 + y * 13); };
    auto index5 = [](std::uint32_t x, std::uint32_t y) { return std::uint16_t((x + 2 * y) % 5); };
    auto index4 = [](std::uint32_t x, std::uint32_t y) { return std::uint16_t((x + y) % 4); };
    return {
        {"rgba8", 6, 8, false, rgba8, ref},
        {"rgb8", 2, 8, false,
         [](std::uint32_t x, std::uint32_t y) { Rgba c = reference(x, y); return S{c[0], c[1], c[2]}; },
         [](std::uint32_t x, std::uint32_t y) { Rgba c = reference(x, y); c[3] = 255; return c; }},
        {"rgba16", 6, 16, false,
         [](std::uint32_t x, std::uint32_t y) {
             Rgba c = reference(x, y);
             return S{std::uint16_t(c[0] * 257), std::uint16_t(c[1] * 257), std::uint16_t(c[2] * 257),
                      std::uint16_t(c[3] * 257)};
         },
         ref},
        {"grey8", 0, 8, false, [=](std::uint32_t x, std::uint32_t y) { return S{grey(x, y)}; },
         [=](std::uint32_t x, std::uint32_t y) { auto g = grey(x, y); return Rgba{g, g, g, 255}; }},
        {"grey1", 0, 1, false, [](std::uint32_t x, std::uint32_t y) { return S{std::uint16_t((x + y) & 1)}; },
         [](std::uint32_t x, std::uint32_t y) { std::uint8_t g = (x + y) & 1 ? 255 : 0; return Rgba{g, g, g, 255}; }},
        {"grey4", 0, 4, false, [](std::uint32_t x, std::uint32_t y) { return S{std::uint16_t((x * 3 + y) & 15)}; },
         [](std::uint32_t x, std::uint32_t y) {
             auto g = std::uint8_t(((x * 3 + y) & 15) * 17);
             return Rgba{g, g, g, 255};
         }},
        {"grey16", 0, 16, false, [=](std::uint32_t x, std::uint32_t y) { return S{std::uint16_t(grey(x, y) * 257)}; },
         [=](std::uint32_t x, std::uint32_t y) { auto g = grey(x, y); return Rgba{g, g, g, 255}; }},
        {"grey_alpha8", 4, 8, false,
         [=](std::uint32_t x, std::uint32_t y) { return S{grey(x, y), reference(x, y)[3]}; },
         [=](std::uint32_t x, std::uint32_t y) { auto g = grey(x, y); return Rgba{g, g, g, reference(x, y)[3]}; }},
        // tRNS on grey and RGB: the key colour becomes fully transparent.
        {"grey8_trns", 0, 8, false, [](std::uint32_t x, std::uint32_t) { return S{std::uint16_t(x % 2 ? 77 : 200)}; },
         [](std::uint32_t x, std::uint32_t) { return x % 2 ? Rgba{77, 77, 77, 0} : Rgba{200, 200, 200, 255}; },
         {}, {0, 77}},
        {"rgb8_trns", 2, 8, false,
         [](std::uint32_t x, std::uint32_t y) { return (x + y) % 3 ? S{1, 2, 3} : S{9, 8, 7}; },
         [](std::uint32_t x, std::uint32_t y) { return (x + y) % 3 ? Rgba{1, 2, 3, 0} : Rgba{9, 8, 7, 255}; },
         {}, {0, 1, 0, 2, 0, 3}},
        // Palette with alpha for its first three entries only; the rest are opaque.
        {"palette8_trns", 3, 8, false, [=](std::uint32_t x, std::uint32_t y) { return S{index5(x, y)}; },
         [=](std::uint32_t x, std::uint32_t y) { return kPalette[index5(x, y)]; }, paletteBody(5), paletteAlpha(3)},
        {"palette2", 3, 2, false, [=](std::uint32_t x, std::uint32_t y) { return S{index4(x, y)}; },
         [=](std::uint32_t x, std::uint32_t y) { Rgba c = kPalette[index4(x, y)]; c[3] = 255; return c; },
         paletteBody(4)},
        {"interlaced_rgba8", 6, 8, true, rgba8, ref},
        {"interlaced_palette4_trns", 3, 4, true, [=](std::uint32_t x, std::uint32_t y) { return S{index5(x, y)}; },
         [=](std::uint32_t x, std::uint32_t y) { return kPalette[index5(x, y)]; }, paletteBody(5), paletteAlpha(3)},
        {"interlaced_grey16", 0, 16, true, [=](std::uint32_t x, std::uint32_t y) { return S{std::uint16_t(grey(x, y) * 257)}; },
         [=](std::uint32_t x, std::uint32_t y) { auto g = grey(x, y); return Rgba{g, g, g, 255}; }},
    };
}

TEST(DecodePicture, EveryFormatKeptAsIsAndScaledByArea) {
    // 13 x 11 fits 32 x 40 and is kept exactly; scaled to 5 x 4 it goes through the row-by-row path,
    // whose result must match area averaging done in doubles to within rounding.
    constexpr std::uint32_t kWidth = 13, kHeight = 11;
    for (const FormatCase& f : formatCases()) {
        SCOPED_TRACE(f.name);
        PngLayout layout{kWidth, kHeight, f.colorType, f.bitDepth, f.interlaced, f.samples, f.plte, f.trns, {}};
        const Bytes png = makePng(layout);

        const auto kept = decode(png, 32, 40);
        ASSERT_TRUE(kept);
        ASSERT_EQ(kept->width, int(kWidth));
        ASSERT_EQ(kept->height, int(kHeight));
        ASSERT_EQ(kept->rgba.size(), kWidth * kHeight * 4);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                ASSERT_EQ(show(pixelAt(*kept, x, y)), show(f.expected(x, y))) << "at " << x << "," << y;

        const auto scaled = decode(png, 5, 4);
        ASSERT_TRUE(scaled);
        ASSERT_EQ(scaled->width, 5);
        ASSERT_EQ(scaled->height, 4);
        ASSERT_EQ(scaled->rgba.size(), 5u * 4 * 4);
        const auto want = referenceScale({kWidth, kHeight, f.expected}, 5, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                const Rgba got = pixelAt(*scaled, x, y), exp = want[y * 5 + x];
                for (int c = 0; c < 4; ++c)
                    ASSERT_LE(std::abs(int(got[c]) - int(exp[c])), 1)
                        << "at " << x << "," << y << ": " << show(got) << " vs " << show(exp);
            }
    }
}

TEST(DecodePicture, InterlacedScalesExactlyLikeNonInterlaced) {
    // Adam7 rows arrive in seven passes; the sums must not care about the order.
    for (auto [w, h, mw, mh] : {std::array<std::uint32_t, 4>{37, 29, 10, 7}, {256, 256, 32, 40}, {9, 100, 3, 33}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        auto samples = [](std::uint32_t x, std::uint32_t y) {
            Rgba c = reference(x, y);
            return std::vector<std::uint16_t>{c[0], c[1], c[2], c[3]};
        };
        const auto plain = decode(makePng({w, h, 6, 8, false, samples, {}, {}, {}}), mw, mh);
        const auto interlaced = decode(makePng({w, h, 6, 8, true, samples, {}, {}, {}}), mw, mh);
        ASSERT_TRUE(plain && interlaced);
        EXPECT_EQ(plain->width, int(mw));
        EXPECT_EQ(plain->height, int(mh));
        EXPECT_EQ(plain->rgba, interlaced->rgba);
    }
}

// A PNG of 8-bit RGBA pixels given row by row.
Bytes rgbaPng(std::uint32_t width, std::uint32_t height, std::vector<Rgba> pixels, bool interlaced = false) {
    return makePng({width, height, 6, 8, interlaced,
                    [=](std::uint32_t x, std::uint32_t y) {
                        const Rgba& c = pixels[y * width + x];
                        return std::vector<std::uint16_t>{c[0], c[1], c[2], c[3]};
                    },
                    {}, {}, {}});
}

TEST(DecodePicture, ScalingAveragesByAreaAndAlpha) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::vector<Rgba> pixels;
        int maxWidth, maxHeight;
        int wantWidth, wantHeight;
        std::vector<Rgba> want;
    };
    const Case cases[] = {
        {"2x2 to 1x1: the plain average, rounded", 2, 2,
         {{10, 20, 30, 255}, {20, 30, 40, 255}, {30, 40, 50, 255}, {40, 50, 61, 255}}, 1, 1, 1, 1,
         {{25, 35, 45, 255}}},
        {"a transparent pixel lends no colour", 2, 1, {{255, 0, 0, 255}, {0, 0, 255, 0}}, 1, 1, 1, 1,
         {{255, 0, 0, 128}}},
        {"colour weighted by alpha", 2, 1, {{255, 0, 0, 255}, {0, 0, 255, 85}}, 1, 1, 1, 1, {{191, 0, 64, 170}}},
        {"all transparent gives transparent black", 2, 2,
         {{9, 9, 9, 0}, {200, 1, 1, 0}, {1, 200, 1, 0}, {1, 1, 200, 0}}, 1, 1, 1, 1, {{0, 0, 0, 0}}},
        {"3 to 2: the middle pixel is split in halves", 3, 1, {{0, 0, 0, 255}, {90, 90, 90, 255}, {180, 180, 180, 255}},
         2, 1, 2, 1, {{30, 30, 30, 255}, {150, 150, 150, 255}}},
        {"each side on its own: only the width shrinks", 4, 2,
         {{0, 0, 0, 255}, {100, 0, 0, 255}, {0, 0, 0, 255}, {0, 100, 0, 255},
          {0, 0, 0, 255}, {0, 0, 100, 255}, {0, 0, 0, 255}, {0, 0, 0, 0}},
         2, 40, 2, 2, {{50, 0, 0, 255}, {0, 50, 0, 255}, {0, 0, 50, 255}, {0, 0, 0, 128}}},
        {"exactly the largest size is kept", 2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}}, 2, 1, 2, 1,
         {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"a 1x1 picture is never scaled up", 1, 1, {{1, 2, 3, 4}}, 64, 80, 1, 1, {{1, 2, 3, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool interlaced : {false, true}) {
            const auto got = decode(rgbaPng(c.width, c.height, c.pixels, interlaced), c.maxWidth, c.maxHeight);
            ASSERT_TRUE(got);
            ASSERT_EQ(got->width, c.wantWidth);
            ASSERT_EQ(got->height, c.wantHeight);
            ASSERT_EQ(got->rgba.size(), c.want.size() * 4);
            for (int i = 0; i < int(c.want.size()); ++i)
                EXPECT_EQ(show(pixelAt(*got, i % c.wantWidth, i / c.wantWidth)), show(c.want[i]))
                    << "pixel " << i << (interlaced ? " (interlaced)" : "");
        }
    }
}

TEST(DecodePicture, NoLargestSizeGivesNoPicture) {
    const Bytes png = rgbaPng(1, 1, {{1, 2, 3, 4}});
    for (auto [w, h] : {std::pair{0, 0}, {0, 40}, {32, 0}, {-1, 40}, {32, -5}})
        EXPECT_FALSE(decode(png, w, h)) << w << "x" << h;
}

// ---- Hostile bytes ------------------------------------------------------------------------------

// A PNG declaring width x height whose data is one short, valid zlib stream.
Bytes declaredOnly(std::uint32_t width, std::uint32_t height) {
    Bytes png = kSignature;
    appendChunk(png, "IHDR", ihdrBody(width, height, 8, 6, false));
    appendChunk(png, "IDAT", deflateRows([](Bytes& row) { row.assign(64, 0); return false; }));
    appendChunk(png, "IEND", {});
    return png;
}

// A zTXt chunk body whose text inflates to `megabytes` MiB of zeros.
Bytes zTextBomb(std::size_t megabytes) {
    Bytes body = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    std::size_t left = megabytes;
    const Bytes z = deflateRows([&](Bytes& row) {
        row.assign(1 << 20, 0);
        return --left > 0;
    });
    body.insert(body.end(), z.begin(), z.end());
    return body;
}

// The bytes followed by a tEXt chunk whose length says 2 GiB but which ends after a few bytes.
Bytes endlessChunk(Bytes png) {
    put32(png, 0x7fffffff);
    png.insert(png.end(), {'t', 'E', 'X', 't', 'k', 'e', 'y', 0, 'v', 'a', 'l', 'u', 'e'});
    return png;
}

Bytes withChunksBeforeData(std::vector<std::pair<std::string, Bytes>> chunks) {
    return makePng({4, 4, 6, 8, false, [](std::uint32_t, std::uint32_t) { return std::vector<std::uint16_t>{1, 2, 3, 255}; },
                    {}, {}, std::move(chunks)});
}

// The same small picture with `chunks` after its image data, before IEND.
Bytes withChunksAfterData(const std::vector<std::pair<std::string, Bytes>>& chunks) {
    Bytes png = withChunksBeforeData({});
    Bytes after;
    for (const auto& [type, body] : chunks) appendChunk(after, type.c_str(), body);
    png.insert(png.end() - 12, after.begin(), after.end());
    return png;
}

// A non-interlaced 8-bit RGBA PNG whose rows `fill` writes (width * 4 bytes each), for pictures
// too large to describe pixel by pixel.
Bytes rgbaRowsPng(std::uint32_t width, std::uint32_t height, const std::function<void(std::uint32_t y, std::uint8_t*)>& fill) {
    Bytes png = kSignature;
    appendChunk(png, "IHDR", ihdrBody(width, height, 8, 6, false));
    std::uint32_t y = 0;
    appendChunk(png, "IDAT", deflateRows([&](Bytes& row) {
        row.assign(1 + std::size_t{width} * 4, 0);
        fill(y, row.data() + 1);
        return ++y < height;
    }));
    appendChunk(png, "IEND", {});
    return png;
}

// Incompressible RGBA, so its single IDAT chunk is about width * height * 4 bytes.
Bytes noise(std::uint32_t width, std::uint32_t height) {
    std::uint32_t state = 12345;
    return rgbaRowsPng(width, height, [&](std::uint32_t, std::uint8_t* row) {
        for (std::uint32_t i = 0; i < width * 4; ++i) state = state * 1103515245u + 12345u, row[i] = std::uint8_t(state >> 23);
    });
}

Bytes flipped(Bytes png, std::size_t at) {
    png.at(at) ^= 0x01;
    return png;
}

// Flips a bit inside a chunk's data and mends that chunk's checksum, so only the data is wrong.
Bytes flippedWithGoodCrc(Bytes png, std::size_t at) {
    png.at(at) ^= 0x01;
    for (std::size_t pos = 8; pos + 12 <= png.size();) {
        const std::uint32_t length = std::uint32_t(png[pos]) << 24 | png[pos + 1] << 16 | png[pos + 2] << 8 | png[pos + 3];
        const std::size_t end = pos + 12 + length;
        if (at < end) {
            const auto crc = static_cast<std::uint32_t>(crc32(0, &png[pos + 4], length + 4));
            for (int i = 0; i < 4; ++i) png[end - 4 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
            break;
        }
        pos = end;
    }
    return png;
}

Bytes cut(const Bytes& png, std::size_t size) { return Bytes(png.begin(), png.begin() + std::min(size, png.size())); }

TEST(DecodePicture, HostileInputsFailQuicklyOrDecodeSmall) {
    // 40 x 30 RGBA with a tEXt chunk; chunk layout: signature 0..8, IHDR 8..33, tEXt 33..55, IDAT 55...
    const Bytes good = makePng({40, 30, 6, 8, false,
                                [](std::uint32_t x, std::uint32_t y) {
                                    Rgba c = reference(x, y);
                                    return std::vector<std::uint16_t>{c[0], c[1], c[2], c[3]};
                                },
                                {}, {}, {{"tEXt", Bytes{'T', 'i', 't', 'l', 'e', 0, 'i', 'c', 'o', 'n'}}}});
    ASSERT_TRUE(decode(good, 32, 40));
    const std::size_t idat = 8 + 25 + 22, iend = good.size() - 12;
    const std::string text = "not a picture at all, just some text in a file named like one\n";
    std::vector<std::pair<std::string, Bytes>> manyTexts(5000, {"tEXt", Bytes{'k', 0, 'v'}});
    std::vector<std::pair<std::string, Bytes>> manyUnknown(100000, {"prVt", Bytes{}});
    std::vector<std::pair<std::string, Bytes>> tooManyUnknown(toolkit::kMaxPictureOtherChunks + 1, {"prVt", Bytes{}});
    std::vector<std::pair<std::string, Bytes>> tooMuchUnknown(65, {"prVt", Bytes((1 << 20) - 12, 'u')});

    struct Case {
        const char* name;
        Bytes bytes;
        bool decodes;  // a picture (within 32 x 40) rather than none
    };
    const Case cases[] = {
        {"zero bytes", {}, false},
        {"text", Bytes(text.begin(), text.end()), false},
        {"signature only", kSignature, false},
        {"truncated inside IHDR", cut(good, 20), false},
        {"truncated after IHDR", cut(good, 33), false},
        {"truncated inside an ancillary chunk", cut(good, 40), false},
        {"truncated inside IDAT's header", cut(good, idat + 6), false},
        {"truncated inside the image data", cut(good, idat + 8 + (iend - idat - 12) / 2), false},
        {"truncated before IDAT's checksum", cut(good, iend - 4), false},
        {"truncated before IEND", cut(good, iend), false},
        {"bad IHDR checksum", flipped(good, 30), false},
        {"bad ancillary checksum", flipped(good, 50), false},
        {"bad IDAT checksum", flipped(good, iend - 1), false},
        {"corrupt zlib checksum, good chunk checksum", flippedWithGoodCrc(good, iend - 6), false},
        {"corrupt compressed data, good chunk checksum", flippedWithGoodCrc(good, idat + 8 + 40), false},
        {"corrupt signature", flipped(good, 1), false},
        {"header declares 100000 x 100000", declaredOnly(100000, 100000), false},
        {"header declares 16385 x 16, one column past the side limit", declaredOnly(16385, 16), false},
        {"header declares 16384 x 16384 with almost no data", declaredOnly(16384, 16384), false},
        {"header declares 4097 x 4096 with almost no data", declaredOnly(4097, 4096), false},
        {"header declares 16384 x 1024 with almost no data", declaredOnly(16384, 1024), false},
        {"header declares 0 x 10", declaredOnly(0, 10), false},
        // An ancillary chunk over the size limit is skipped unread, so the picture still shows.
        {"ancillary chunk over the size limit", withChunksBeforeData({{"tEXt", Bytes((2 << 20), 'a')}}), true},
        {"unknown ancillary chunk over the size limit", withChunksBeforeData({{"prVt", Bytes((2 << 20), 'a')}}), true},
        {"ancillary chunk declaring 2 GiB in a short file", endlessChunk(cut(good, 33)), false},
        {"zTXt that inflates to 64 MiB", withChunksBeforeData({{"zTXt", zTextBomb(64)}}), false},
        {"one IDAT of 4 MiB, over the ancillary limit", noise(1024, 1024), true},
        {"5000 text chunks", withChunksBeforeData(manyTexts), false},
        {"100000 empty unknown chunks", withChunksBeforeData(manyUnknown), true},
        {"more unknown chunks than allowed", withChunksBeforeData(tooManyUnknown), false},
        {"unknown chunks of more bytes than allowed", withChunksBeforeData(tooMuchUnknown), false},
        {"image data, then more than allowed after it", withChunksAfterData(tooMuchUnknown), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const auto got = decode(c.bytes, 32, 40);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(got.has_value(), c.decodes);
        if (got) {
            EXPECT_LE(got->width, 32);
            EXPECT_LE(got->height, 40);
            EXPECT_EQ(got->rgba.size(), std::size_t(got->width) * got->height * 4);
        }
        // Each fails or decodes in milliseconds; a second (more under the sanitizers) is far from
        // what decoding a declared 16384 x 16384 picture, or reading through a flood, would take.
        EXPECT_LT(seconds, 1.0 * test_build::slowdown());
    }
}

#if defined(__linux__)
// A "Name: <n> kB" line of /proc/self/status, or 0.
long statusKiB(const char* name) {
    long value = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, name, std::strlen(name)) == 0) value = std::atol(line + std::strlen(name));
        std::fclose(status);
    }
    return value;
}
#endif

// A 4096 x 4096 picture, left half opaque red and right half clear blue, which compresses to little.
Bytes largeHalves() {
    return rgbaRowsPng(4096, 4096, [](std::uint32_t, std::uint8_t* row) {
        for (std::uint32_t x = 0; x < 4096; ++x, row += 4)
            std::memcpy(row, x < 2048 ? "\xff\x00\x00\xff" : "\x00\x00\xff\x00", 4);
    });
}

#if defined(__linux__)
// How much the peak resident size grows while `work` runs, in KiB, measured in a child process
// that resets its peak first; -1 when `work` fails or nothing is reported.
long peakGrowthKiB(const std::function<bool()>& work) {
    int report[2];
    if (pipe(report) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const long before = statusKiB("VmRSS:");
        if (FILE* reset = std::fopen("/proc/self/clear_refs", "w")) std::fputs("5", reset), std::fclose(reset);
        const bool done = work();
        const long grew = statusKiB("VmHWM:") - before;
        _exit(done && write(report[1], &grew, sizeof grew) == sizeof grew ? 0 : 1);
    }
    close(report[1]);
    long grewKiB = -1;
    const bool reported = read(report[0], &grewKiB, sizeof grewKiB) == sizeof grewKiB;
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return reported && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? grewKiB : -1;
}
#endif

TEST(DecodePicture, LargePictureScalesDownInBoundedMemory) {
    const Bytes png = largeHalves();
    const auto got = decode(png, 32, 40);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->width, 32);
    ASSERT_EQ(got->height, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(show(pixelAt(*got, x, y)), show(x < 16 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 0, 0}));

#if defined(__linux__)
    // The whole picture decoded at once would take 64 MiB; row by row must stay a small fraction.
    const long grewKiB = peakGrowthKiB([&] { return decode(png, 64, 80).has_value(); });
    ASSERT_GE(grewKiB, 0);
    EXPECT_LT(grewKiB, 16 * 1024) << "KiB";
#endif
}

// A picture decoded a row at a time, stopped after every row, is the picture decoded at once.
TEST(DecodePicture, StopsBetweenRowsAndGoesOnToTheSamePicture) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const Bytes png = makePng({300, 200, 6, 8, interlaced,
                                   [](std::uint32_t x, std::uint32_t y) {
                                       Rgba c = reference(x, y);
                                       return std::vector<std::uint16_t>{c[0], c[1], c[2], c[3]};
                                   },
                                   {}, {}, {}});
        const auto whole = decode(png, 32, 40);
        ASSERT_TRUE(whole);
        auto decoder = toolkit::PictureDecoder::open(png, 32, 40);
        ASSERT_TRUE(decoder);
        int steps = 0;
        for (;;) {
            base::Result<bool> done = (*decoder)->advance([] { return true; });
            ASSERT_TRUE(done);
            ++steps;
            if (*done) break;
        }
        EXPECT_GE(steps, 200);  // a row or more per step, each pass of Adam7 its rows
        const toolkit::Pixels pixels = (*decoder)->take();
        EXPECT_EQ(pixels.width, whole->width);
        EXPECT_EQ(pixels.height, whole->height);
        EXPECT_TRUE(pixels.rgba == whole->rgba);
    }
}

// A file is read as it is decoded, never whole: a 96 MB picture costs what its rows cost. And the
// longest side allowed decodes (one past it does not: the hostile cases).
TEST(DecodePicture, FilesStreamAndTheLargestSideDecodes) {
    const std::string path = ::testing::TempDir() + "picture_test_stream." + std::to_string(getpid()) + ".png";
    {
        const std::string stored = pngwriter::solid(4000, 4000, 255, 0, 0, true, 0);  // 16-bit RGB, stored
        ASSERT_GT(stored.size(), std::size_t{64} << 20);
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(out);
        ASSERT_EQ(std::fwrite(stored.data(), 1, stored.size(), out), stored.size());
        std::fclose(out);
    }
    auto decodeFile = [&] {
        auto decoder = toolkit::PictureDecoder::openFile(path, 32, 40);
        if (!decoder) return false;
        base::Result<bool> done = (*decoder)->advance(nullptr);
        if (!done || !*done) return false;
        const toolkit::Pixels pixels = (*decoder)->take();
        return pixels.width == 32 && pixels.height == 40 && show(pixelAt(pixels, 5, 5)) == show(Rgba{255, 0, 0, 255});
    };
    EXPECT_TRUE(decodeFile());
#if defined(__linux__)
    const long grewKiB = peakGrowthKiB(decodeFile);
    ASSERT_GE(grewKiB, 0);
    EXPECT_LT(grewKiB, 16 * 1024) << "KiB";
#endif
    std::remove(path.c_str());
    EXPECT_FALSE(toolkit::PictureDecoder::openFile(path, 32, 40));  // gone: an error, not a picture

    for (auto [width, height] : {std::pair{16384u, 16u}, std::pair{16u, 16384u}}) {
        const std::string largest = pngwriter::solid(width, height, 0, 0, 255);
        const auto got = decode(Bytes(largest.begin(), largest.end()), 64, 80);
        ASSERT_TRUE(got) << width << " x " << height;
        EXPECT_EQ(show(pixelAt(*got, got->width - 1, got->height - 1)), show(Rgba{0, 0, 255, 255}));
    }
}

}  // namespace
