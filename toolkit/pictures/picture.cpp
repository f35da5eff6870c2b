// PNG decoding with libspng, scaled down by area averaging while the rows arrive.
//
// A picture that already fits is decoded straight into the result. A larger one is decoded row by
// row: each row is folded into running sums for the result's pixels and then dropped, so memory is
// the result plus a few rows (non-interlaced), or the result plus one set of sums per result pixel
// (interlaced, whose rows come in seven passes over the whole picture). libspng reads through a
// stream callback, from memory or from a file, so a file is never held whole and the chunks'
// framing can be checked as it passes.
#include "toolkit/pictures/picture.h"

#include "base/file.h"

#include <spng.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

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
// kMaxPictureSide squared units of weight times 255 * 255, far below 2^64.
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

// Where the decoder's bytes come from, handed to libspng through its stream callback: memory, or a
// file read 64 KiB at a time. On the way it follows the chunks' framing to enforce the bounds on
// what is not image data (kMaxPictureOtherBytes, kMaxPictureOtherChunks), counted from each
// chunk's declared length as soon as its header passes, so a flood fails before it is read.
class Source {
public:
    explicit Source(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    explicit Source(base::FileDescriptor fd) : fd_(std::move(fd)), buffer_(std::size_t{64} << 10) {}

    // From now on everything read counts as other than image data.
    void imageDone() { imageDone_ = true; }

    static int read(spng_ctx*, void* user, void* dest, std::size_t length) {
        return static_cast<Source*>(user)->read(static_cast<std::uint8_t*>(dest), length);
    }

private:
    int read(std::uint8_t* dest, std::size_t length) {
        while (length > 0) {
            if (start_ == end_ && !refill()) return failed_ ? SPNG_IO_ERROR : SPNG_IO_EOF;
            const std::uint8_t* from = fd_.valid() ? buffer_.data() + start_ : bytes_.data() + start_;
            const std::size_t n = std::min(length, end_ - start_);
            if (!scan(from, n)) return SPNG_IO_ERROR;
            std::memcpy(dest, from, n);
            dest += n;
            length -= n;
            start_ += n;
        }
        return 0;
    }

    bool refill() {
        if (!fd_.valid()) {
            if (end_ >= bytes_.size()) return false;
            end_ = bytes_.size();  // all of it at once: start_ and end_ index the bytes themselves
            return true;
        }
        for (;;) {
            const ssize_t got = ::read(fd_.get(), buffer_.data(), buffer_.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                failed_ = got < 0;
                return false;
            }
            start_ = 0;
            end_ = std::size_t(got);
            return true;
        }
    }

    // Follows the chunk framing over the next `n` bytes of the stream; false past the bounds.
    bool scan(const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            if (signatureLeft_ > 0 || chunkLeft_ > 0) {
                std::uint64_t& left = signatureLeft_ > 0 ? signatureLeft_ : chunkLeft_;
                const std::size_t skip = std::size_t(std::min<std::uint64_t>(left, n));
                left -= skip;
                p += skip;
                n -= skip;
                continue;
            }
            header_[headerFill_++] = *p++;
            --n;
            if (headerFill_ < 8) continue;
            headerFill_ = 0;
            const std::uint64_t length = std::uint64_t{header_[0]} << 24 | std::uint64_t{header_[1]} << 16 |
                                         std::uint64_t{header_[2]} << 8 | header_[3];
            chunkLeft_ = length + 4;  // the data and its checksum
            if (imageDone_ || std::memcmp(header_ + 4, "IDAT", 4) != 0) {
                otherBytes_ += 12 + length;
                if (++otherChunks_ > kMaxPictureOtherChunks || otherBytes_ > kMaxPictureOtherBytes) return false;
            }
        }
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    base::FileDescriptor fd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0, end_ = 0;
    bool failed_ = false;
    // The framing: the signature, then chunk headers (8 bytes) and what each says follows.
    std::uint64_t signatureLeft_ = 8;
    std::uint64_t chunkLeft_ = 0;
    std::uint8_t header_[8] = {};
    int headerFill_ = 0;
    bool imageDone_ = false;
    std::uint64_t otherBytes_ = 0, otherChunks_ = 0;
};

}  // namespace

struct PictureDecoder::State {
    explicit State(Source s) : source(std::move(s)) {}
    Source source;
    Context ctx;
    spng_ihdr ihdr{};
    std::uint32_t width = 0, height = 0;  // the result's size
    enum class Phase { start, rows, done } phase = Phase::start;
    std::optional<Scaler> scaler;         // pictures larger than the result
    std::vector<std::uint8_t> row;
    Pixels result;

    // Reads the header; an error when the bytes are no PNG within the limits.
    base::Result<bool> begin(int maxWidth, int maxHeight) {
        ctx.reset(spng_ctx_new(0));
        if (!ctx) return base::Error{base::ErrorKind::unavailable, "cannot start the PNG decoder"};
        spng_ctx* c = ctx.get();
        // A bad checksum anywhere fails the picture; chunks over the size limit are skipped unread.
        if (spng_set_crc_action(c, SPNG_CRC_ERROR, SPNG_CRC_ERROR) ||
            spng_set_image_limits(c, kMaxPictureSide, kMaxPictureSide) ||
            spng_set_chunk_limits(c, kMaxPictureChunkBytes, kMaxPictureChunkCacheBytes) ||
            spng_set_png_stream(c, &Source::read, &source))
            return notPicture("not a PNG that decodes");
        if (spng_get_ihdr(c, &ihdr) || ihdr.width == 0 || ihdr.height == 0)
            return notPicture("no PNG header, or a picture larger than the limits");
        width = std::min<std::uint32_t>(ihdr.width, static_cast<std::uint32_t>(maxWidth));
        height = std::min<std::uint32_t>(ihdr.height, static_cast<std::uint32_t>(maxHeight));
        return true;
    }

    base::Result<bool> advance(const std::function<bool()>& stop) {
        spng_ctx* c = ctx.get();
        if (phase == Phase::done) return true;
        if (phase == Phase::start && width == ihdr.width && height == ihdr.height) {
            // Already fits: decoded straight into the result, in one go (it is no larger than
            // what is drawn, so this is quick).
            result = Pixels{static_cast<int>(width), static_cast<int>(height), {}};
            std::size_t size = 0;
            if (spng_decoded_image_size(c, SPNG_FMT_RGBA8, &size) || size != std::size_t{width} * height * 4)
                return notPicture("not a PNG that decodes");
            result.rgba.resize(size);
            if (spng_decode_image(c, result.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
                return notPicture("not a PNG that decodes");
            return finish();
        }
        if (phase == Phase::start) {
            if (spng_decode_image(c, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
                return notPicture("not a PNG that decodes");
            scaler.emplace(ihdr.width, ihdr.height, width, height, ihdr.interlace_method != SPNG_INTERLACE_NONE);
            row.resize(std::size_t{ihdr.width} * 4);
            phase = Phase::rows;
        }
        const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
        for (bool first = true;; first = false) {
            if (!first && stop && stop()) return false;
            spng_row_info info{};
            const int next = spng_get_row_info(c, &info);
            // libspng 0.7 can report the end of an interlaced image only here, when its last
            // non-empty pass is not the seventh.
            if (next == SPNG_EOI) break;
            if (next != 0 || info.row_num >= ihdr.height || info.pass > 6) return notPicture("not a PNG that decodes");
            const int ret = spng_decode_row(c, row.data(), row.size());
            if (ret != 0 && ret != SPNG_EOI) return notPicture("not a PNG that decodes");
            if (interlaced) {
                scaler->addRow(info.row_num, row.data(), kPassStartX[info.pass], kPassStepX[info.pass]);
            } else {
                scaler->addRow(info.row_num, row.data(), 0, 1);
                scaler->finishRowsThrough(info.row_num);
            }
            if (ret == SPNG_EOI) break;
        }
        result = scaler->finish();
        scaler.reset();
        std::vector<std::uint8_t>().swap(row);
        return finish();
    }

    // Reads on through IEND: libspng stops at the last pixel, before the checksum of the last IDAT.
    base::Result<bool> finish() {
        source.imageDone();
        if (spng_decode_chunks(ctx.get())) return notPicture("not a PNG that decodes");
        phase = Phase::done;
        ctx.reset();  // the decoder's buffers and, through the source, nothing else held
        return true;
    }
};

PictureDecoder::PictureDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

PictureDecoder::~PictureDecoder() = default;

base::Result<std::unique_ptr<PictureDecoder>> PictureDecoder::open(std::span<const std::uint8_t> bytes, int maxWidth,
                                                                   int maxHeight) {
    if (maxWidth < 1 || maxHeight < 1) return base::Error{base::ErrorKind::limit, "no room to draw a picture in"};
    if (bytes.empty()) return notPicture("an empty file");
    auto state = std::make_unique<State>(Source(bytes));
    base::Result<bool> begun = state->begin(maxWidth, maxHeight);
    if (!begun) return begun.error();
    return std::unique_ptr<PictureDecoder>(new PictureDecoder(std::move(state)));
}

base::Result<std::unique_ptr<PictureDecoder>> PictureDecoder::openFile(const std::string& path, int maxWidth,
                                                                       int maxHeight) {
    if (maxWidth < 1 || maxHeight < 1) return base::Error{base::ErrorKind::limit, "no room to draw a picture in"};
    base::Result<base::OpenFile> file = base::openRegularFile(path);
    if (!file) return file.error();
    auto state = std::make_unique<State>(Source(std::move(file->fd)));
    base::Result<bool> begun = state->begin(maxWidth, maxHeight);
    if (!begun) return begun.error();
    return std::unique_ptr<PictureDecoder>(new PictureDecoder(std::move(state)));
}

base::Result<bool> PictureDecoder::advance(const std::function<bool()>& stop) {
    base::Result<bool> done = state_->advance(stop);
    if (!done) state_->ctx.reset();
    return done;
}

Pixels PictureDecoder::take() { return std::move(state_->result); }

std::uint64_t PictureDecoder::pixelCount() const { return std::uint64_t{state_->ihdr.width} * state_->ihdr.height; }

base::Result<Pixels> decodePicture(std::span<const std::uint8_t> bytes, int maxWidth, int maxHeight) {
    base::Result<std::unique_ptr<PictureDecoder>> decoder = PictureDecoder::open(bytes, maxWidth, maxHeight);
    if (!decoder) return decoder.error();
    base::Result<bool> done = (*decoder)->advance(nullptr);
    if (!done) return done.error();
    return (*decoder)->take();
}

}  // namespace toolkit
