#include "toolkit/image.h"

#include "toolkit/picture.h"
#include "toolkit/theme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <string>

namespace toolkit {

namespace {

// File bytes held by images waiting for their first draw.
std::atomic<std::uint64_t> heldPictureBytes{0};

// Drops `bytes`, held by an image, and their share of the held bytes.
void release(std::vector<std::uint8_t>& bytes) {
    heldPictureBytes -= bytes.size();
    std::vector<std::uint8_t>().swap(bytes);
}

// loadPicture; `mayDefer`: whether a file past the held bytes' bound is left to read later.
std::optional<PictureResource> readPicture(std::string_view path, bool mayDefer) {
    // A C path ends at its first NUL, so such a text would name some other file.
    if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string cpath(path);
    struct stat status;
    if (stat(cpath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // O_NONBLOCK: should the path become a FIFO after the query, opening it must not wait.
    int fd = open(cpath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<PictureResource> result;
    const bool readable = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                          std::uint64_t(status.st_size) <= kMaxPictureFileBytes;
    if (readable && mayDefer && heldPictureBytes + std::uint64_t(status.st_size) > kMaxHeldPictureBytes) {
        result = PictureResource();
        result->deferredPath = cpath;
    } else if (readable) {
        PictureResource picture;
        picture.bytes.resize(std::size_t(status.st_size) + 1);
        std::size_t got = 0;
        bool ok = true;
        while (true) {
            if (got == picture.bytes.size()) {
                if (picture.bytes.size() > kMaxPictureFileBytes) { ok = false; break; }
                picture.bytes.resize(std::min<std::uint64_t>(picture.bytes.size() * 2,
                                                             kMaxPictureFileBytes + 1));
            }
            ssize_t n = read(fd, picture.bytes.data() + got, picture.bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) { ok = false; break; }
            if (n == 0) break;
            got += std::size_t(n);
        }
        if (ok) {
            picture.bytes.resize(got);
            picture.bytes.shrink_to_fit();
            result = std::move(picture);
        }
    }
    close(fd);
    return result;
}

}  // namespace

std::optional<PictureResource> loadPicture(std::string_view path) { return readPicture(path, true); }

void drawFileIcon(ImDrawList& list, const Rect& area, const DrawContext& ctx) {
    const Theme& theme = *ctx.theme;
    // A sheet about as wide as 3/4 of its height, inset a little from the area.
    float height = std::min(area.height(), area.width() * 4.0f / 3.0f) * 0.86f;
    float width = height * 0.75f;
    if (width < 4 || height < 4) return;
    float x0 = std::round(area.min.x + (area.width() - width) * 0.5f) + 0.5f;
    float y0 = std::round(area.min.y + (area.height() - height) * 0.5f) + 0.5f;
    float x1 = x0 + std::round(width);
    float y1 = y0 + std::round(height);
    float fold = std::round(width * 0.32f);
    float line = std::max(1.0f, ctx.px(1));

    ImU32 paper = ImGui::ColorConvertFloat4ToU32(theme.iconPaper);
    ImU32 foldColour = ImGui::ColorConvertFloat4ToU32(theme.iconFold);
    ImU32 ink = ImGui::ColorConvertFloat4ToU32(theme.iconInk);

    ImVec2 sheet[] = {{x0, y0}, {x1 - fold, y0}, {x1, y0 + fold}, {x1, y1}, {x0, y1}};
    list.AddConvexPolyFilled(sheet, 5, paper);
    list.AddPolyline(sheet, 5, ink, ImDrawFlags_Closed, line);
    ImVec2 corner[] = {{x1 - fold, y0}, {x1 - fold, y0 + fold}, {x1, y0 + fold}};
    list.AddConvexPolyFilled(corner, 3, foldColour);
    list.AddPolyline(corner, 3, ink, ImDrawFlags_Closed, line);

    // Three lines of "text" below the fold.
    float margin = std::round(width * 0.2f);
    float gap = std::max(2.0f, std::round((y1 - y0 - fold) / 5.0f));
    for (int i = 1; i <= 3; ++i) {
        float y = y0 + fold + gap * float(i);
        if (y >= y1 - margin * 0.5f) break;
        float right = i == 3 ? x0 + (x1 - x0) * 0.55f : x1 - margin;
        list.AddLine(ImVec2(x0 + margin, y), ImVec2(right, y), ink, line);
    }
}

void DecodeBudget::startFrame() {
    frameStart_ = std::chrono::steady_clock::now();
    decodedThisFrame_ = 0;
    waiting_ = 0;
}

bool DecodeBudget::mayDecode() {
    const bool allowed = open_ && (decodedThisFrame_ == 0 ||
                                   std::chrono::steady_clock::now() - frameStart_ < perFrame_);
    if (allowed)
        ++decodedThisFrame_;
    else
        ++waiting_;
    return allowed;
}

Image::Image(PictureResource picture, ImVec2 minSize)
    : state_(State::pending), bytes_(std::move(picture.bytes)),
      deferredPath_(std::move(picture.deferredPath)), minSize_(minSize) {
    heldPictureBytes += bytes_.size();
}

Image::Image(BuiltinIcon, ImVec2 minSize) : state_(State::fileIcon), minSize_(minSize) {}

Image::~Image() { release(bytes_); }

ImVec2 Image::minSize(const DrawContext& ctx) const {
    return ImVec2(ctx.px(minSize_.x), ctx.px(minSize_.y));
}

void Image::draw(DrawContext& ctx, const Rect& area) {
    if (area.width() <= 0 || area.height() <= 0) return;
    if (state_ == State::pending) {
        if (ctx.decodes && !ctx.decodes->mayDecode()) return;  // an empty slot until its turn
        decode(ctx, area);
    }
    ImDrawList& list = *ImGui::GetWindowDrawList();
    if (state_ == State::texture)
        list.AddImage(texture_, area.min, area.max);
    else
        drawFileIcon(list, area, ctx);
}

void Image::decode(const DrawContext& ctx, const Rect& area) {
    // Decode once, no larger than drawn, and keep only the texture.
    int width = std::max(1, int(std::lround(area.width() * ctx.framebufferScale)));
    int height = std::max(1, int(std::lround(area.height() * ctx.framebufferScale)));
    if (!deferredPath_.empty()) {
        // Past the held bytes' bound: read now, decoded and dropped before the next image.
        if (std::optional<PictureResource> picture = readPicture(deferredPath_, false)) {
            bytes_ = std::move(picture->bytes);
            heldPictureBytes += bytes_.size();
        }
        std::string().swap(deferredPath_);
    }
    std::optional<Pixels> pixels = decodePicture(bytes_, width, height);
    release(bytes_);
    if (pixels && ctx.textures) texture_ = ctx.textures->upload(*pixels);
    if (texture_) {
        textureSize_ = ImVec2(float(pixels->width), float(pixels->height));
        state_ = State::texture;
    } else {
        state_ = State::fileIcon;
    }
}

}  // namespace toolkit
