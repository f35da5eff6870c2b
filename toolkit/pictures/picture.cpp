// PNG decoding with libspng, scaled down by area averaging while the rows arrive.
//
// A picture that already fits is decoded straight into the result. A larger one is decoded row by
// row: each row is folded into running sums for the result's pixels and then dropped, so memory is
// the result plus a few rows (non-interlaced), or the result plus one set of sums per result pixel
// (interlaced, whose rows come in seven passes over the whole picture).
#include "toolkit/pictures/picture.h"

#include <spng.h>

#include <algorithm>
#include <memory>

namespace toolkit {
namespace {

struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// Where the pixels of each Adam7 pass sit within a row.
constexpr std::uint32_t kPassStartX[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr std::uint32_t kPassStepX[7] = {8, 8, 4, 4, 2, 2, 1};

// Area averaging along one axis of `source` pixels into `result` pixels (result <= source). In units
// where a source pixel is `result` long and a result pixel `source` long, every boundary is an
// integer, so overlaps are exact. A source pixel overlaps one result pixel, or two when it straddles
// a boundary.
struct Overlap {
    std::uint32_t first;  // first result pixel the source pixel overlaps
    std::uint32_t near;   // units of it on `first`; the other `result - near` units fall on first + 1
};

Overlap overlapOf(std::uint32_t index, std::uint32_t source, std::uint32_t result) {
    const std::uint64_t start = std::uint64_t{index} * result;
    const auto first = static_cast<std::uint32_t>(start / source);
    const std::uint64_t boundary = std::uint64_t{first + 1} * source;
    const std::uint64_t end = start + result;
    return {first, static_cast<std::uint32_t>(std::min(end, boundary) - start)};
}

// Running sums of alpha-weighted colour for the result's pixels. Colour is summed premultiplied by
// alpha, so a transparent pixel adds nothing to the colour of its neighbours, then divided by the
// summed alpha at the end. Sums are exact integers: a result pixel gathers at most
// kMaxPicturePixels units of weight times 255 * 255, far below 2^64.
class Scaler {
public:
    // keepAllRows holds sums for every result row (interlaced input, rows out of order); otherwise
    // two rows are enough, since one source row touches at most two result rows.
    Scaler(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t width,
           std::uint32_t height, bool keepAllRows)
        : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), width_(width), height_(height),
          slots_(keepAllRows ? height : std::min<std::uint32_t>(height, 2)),
          spans_(width), rowSums_(std::size_t{width} * 4 + 4),
          sums_(std::size_t{width} * 4 * slots_) {
        for (std::uint32_t o = 0; o < width; ++o) {
            const std::uint64_t start = std::uint64_t{o} * sourceWidth, end = start + sourceWidth;
            Span& span = spans_[o];
            span.left = static_cast<std::uint32_t>(start / width);
            span.right = static_cast<std::uint32_t>((end - 1) / width);
            if (span.left == span.right) {
                span.leftWeight = sourceWidth;
            } else {
                span.leftWeight = static_cast<std::uint32_t>(std::uint64_t{span.left + 1} * width - start);
                span.rightWeight = static_cast<std::uint32_t>(end - std::uint64_t{span.right} * width);
            }
        }
        if (keepAllRows) {  // Adam7 passes hold every 2nd, 4th or 8th pixel of a row
            columns_.resize(sourceWidth);
            for (std::uint32_t x = 0; x < sourceWidth; ++x) columns_[x] = overlapOf(x, sourceWidth, width);
        }
        result_.width = static_cast<int>(width);
        result_.height = static_cast<int>(height);
        result_.rgba.resize(std::size_t{width} * height * 4);
    }

    // Adds the pixels of source row y found at x = start, start + step, ... of the RGBA row.
    // A step above 1 needs keepAllRows.
    void addRow(std::uint32_t y, const std::uint8_t* rgba, std::uint32_t start, std::uint32_t step) {
        // Horizontal: a result pixel gathers sourceWidth units of weight from one row, so its sums
        // stay below sourceWidth * 255 * 255 < 2^32.
        if (step == 1) {
            sumWholeRow(rgba);
        } else {
            std::fill(rowSums_.begin(), rowSums_.end(), 0);
            for (std::uint32_t x = start; x < sourceWidth_; x += step) {
                const std::uint8_t* p = rgba + std::size_t{x} * 4;
                const std::uint32_t a = p[3];
                if (a == 0) continue;
                const Overlap o = columns_[x];
                const std::uint32_t far = width_ - o.near;
                std::uint32_t* sum = &rowSums_[std::size_t{o.first} * 4];  // sum[4..7] is padding at the end
                const std::uint32_t v[4] = {p[0] * a, p[1] * a, p[2] * a, a};
                for (int c = 0; c < 4; ++c) sum[c] += o.near * v[c], sum[4 + c] += far * v[c];
            }
        }
        // Vertical: into the one or two result rows this source row overlaps.
        const Overlap o = overlapOf(y, sourceHeight_, height_);
        addSums(o.first, o.near);
        if (const std::uint32_t far = height_ - o.near) addSums(o.first + 1, far);
    }

    // Writes out the result rows that source rows 0..y have completed (rows in order only).
    void finishRowsThrough(std::uint32_t y) {
        const std::uint64_t end = std::uint64_t{y + 1} * height_;
        while (next_ < height_ && std::uint64_t{next_ + 1} * sourceHeight_ <= end) emit(next_++);
    }

    // Writes out every result row not yet written and hands over the result.
    Pixels finish() {
        while (next_ < height_) emit(next_++);
        return std::move(result_);
    }

private:
    // The source pixels of one result column: `left` and `right` in part, those between in whole.
    struct Span {
        std::uint32_t left = 0, leftWeight = 0, right = 0, rightWeight = 0;
    };

    // Horizontal sums of a complete row, result pixel by result pixel.
    void sumWholeRow(const std::uint8_t* rgba) {
        auto premultiplied = [](const std::uint8_t* p, std::uint32_t weight, std::uint32_t* sum) {
            const std::uint32_t a = p[3] * weight;
            sum[0] += p[0] * a, sum[1] += p[1] * a, sum[2] += p[2] * a, sum[3] += a;
        };
        std::uint32_t* sum = rowSums_.data();
        for (const Span& span : spans_) {
            std::uint32_t inner[4] = {0, 0, 0, 0};
            for (std::uint32_t x = span.left + 1; x < span.right; ++x) premultiplied(rgba + std::size_t{x} * 4, 1, inner);
            for (int c = 0; c < 4; ++c) sum[c] = inner[c] * width_;
            premultiplied(rgba + std::size_t{span.left} * 4, span.leftWeight, sum);
            if (span.rightWeight) premultiplied(rgba + std::size_t{span.right} * 4, span.rightWeight, sum);
            sum += 4;
        }
    }

    void addSums(std::uint32_t row, std::uint32_t weight) {
        std::uint64_t* sums = &sums_[std::size_t{row % slots_} * width_ * 4];
        for (std::size_t i = 0; i < std::size_t{width_} * 4; ++i) sums[i] += std::uint64_t{weight} * rowSums_[i];
    }

    void emit(std::uint32_t row) {
        std::uint64_t* sums = &sums_[std::size_t{row % slots_} * width_ * 4];
        std::uint8_t* out = &result_.rgba[std::size_t{row} * width_ * 4];
        const std::uint64_t total = std::uint64_t{sourceWidth_} * sourceHeight_;
        for (std::uint32_t x = 0; x < width_; ++x, sums += 4, out += 4) {
            const std::uint64_t alpha = sums[3];
            for (int c = 0; c < 3; ++c)
                out[c] = alpha ? static_cast<std::uint8_t>(
                                     std::min<std::uint64_t>((sums[c] + alpha / 2) / alpha, 255))
                               : 0;
            out[3] = static_cast<std::uint8_t>(std::min<std::uint64_t>((alpha + total / 2) / total, 255));
            std::fill(sums, sums + 4, 0);
        }
    }

    std::uint32_t sourceWidth_, sourceHeight_, width_, height_;
    std::uint32_t slots_;
    std::uint32_t next_ = 0;                // first result row not yet written
    std::vector<Span> spans_;               // source pixels of each result column
    std::vector<Overlap> columns_;          // result columns of each source pixel (interlaced only)
    std::vector<std::uint32_t> rowSums_;    // one source row, summed horizontally (plus padding)
    std::vector<std::uint64_t> sums_;       // slots_ result rows of RGBA sums
    Pixels result_;
};

base::Error notPicture(const char* what) { return base::Error{base::ErrorKind::decode, what}; }

// Decodes the rows one at a time into the scaler.
base::Result<Pixels> decodeScaled(spng_ctx* ctx, const spng_ihdr& ihdr, std::uint32_t width,
                                   std::uint32_t height) {
    if (spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
        return notPicture("not a PNG that decodes");
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    Scaler scaler(ihdr.width, ihdr.height, width, height, interlaced);
    std::vector<std::uint8_t> row(std::size_t{ihdr.width} * 4);
    for (;;) {
        spng_row_info info{};
        const int next = spng_get_row_info(ctx, &info);
        // libspng 0.7 can report the end of an interlaced image only here, when its last
        // non-empty pass is not the seventh.
        if (next == SPNG_EOI) break;
        if (next != 0 || info.row_num >= ihdr.height || info.pass > 6) return notPicture("not a PNG that decodes");
        const int ret = spng_decode_row(ctx, row.data(), row.size());
        if (ret != 0 && ret != SPNG_EOI) return notPicture("not a PNG that decodes");
        if (interlaced) {
            scaler.addRow(info.row_num, row.data(), kPassStartX[info.pass], kPassStepX[info.pass]);
        } else {
            scaler.addRow(info.row_num, row.data(), 0, 1);
            scaler.finishRowsThrough(info.row_num);
        }
        if (ret == SPNG_EOI) break;
    }
    // Read on through IEND: libspng stops at the last pixel, before the checksum of the last IDAT.
    if (spng_decode_chunks(ctx)) return notPicture("not a PNG that decodes");
    return scaler.finish();
}

}  // namespace

base::Result<Pixels> decodePicture(std::span<const std::uint8_t> bytes, int maxWidth, int maxHeight) {
    if (maxWidth < 1 || maxHeight < 1) return base::Error{base::ErrorKind::limit, "no room to draw a picture in"};
    if (bytes.empty()) return notPicture("an empty file");
    Context ctx(spng_ctx_new(0));
    if (!ctx) return base::Error{base::ErrorKind::unavailable, "cannot start the PNG decoder"};
    spng_ctx* c = ctx.get();
    // A bad checksum anywhere fails the picture; chunks over the size limit are skipped unread.
    if (spng_set_crc_action(c, SPNG_CRC_ERROR, SPNG_CRC_ERROR) ||
        spng_set_image_limits(c, kMaxPictureSide, kMaxPictureSide) ||
        spng_set_chunk_limits(c, kMaxPictureChunkBytes, kMaxPictureChunkCacheBytes) ||
        spng_set_png_buffer(c, bytes.data(), bytes.size()))
        return notPicture("not a PNG that decodes");

    spng_ihdr ihdr{};
    if (spng_get_ihdr(c, &ihdr) || ihdr.width == 0 || ihdr.height == 0 ||
        std::int64_t{ihdr.width} * ihdr.height > kMaxPicturePixels)
        return notPicture("no PNG header, or a picture larger than the limits");

    const auto width = std::min<std::uint32_t>(ihdr.width, static_cast<std::uint32_t>(maxWidth));
    const auto height = std::min<std::uint32_t>(ihdr.height, static_cast<std::uint32_t>(maxHeight));
    if (width < ihdr.width || height < ihdr.height) return decodeScaled(c, ihdr, width, height);

    // Already fits: decode straight into the result.
    Pixels result{static_cast<int>(width), static_cast<int>(height), {}};
    std::size_t size = 0;
    if (spng_decoded_image_size(c, SPNG_FMT_RGBA8, &size) || size != std::size_t{width} * height * 4)
        return notPicture("not a PNG that decodes");
    result.rgba.resize(size);
    if (spng_decode_image(c, result.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        return notPicture("not a PNG that decodes");
    if (spng_decode_chunks(c)) return notPicture("not a PNG that decodes");  // as above: the last checksums, through IEND
    return result;
}

}  // namespace toolkit
