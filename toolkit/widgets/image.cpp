#include "toolkit/widgets/image.h"

#include "toolkit/pictures/file_icon.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

Image::Image(PictureResource picture, ImVec2 minSize)
    : state_(State::pending), picture_(std::move(picture)), minSize_(minSize) {}

Image::Image(BuiltinIcon, ImVec2 minSize) : state_(State::fileIcon), minSize_(minSize) {}

Image::~Image() {
    if (queue_) queue_->remove(*this);
}

ImVec2 Image::minSize(const DrawContext& ctx) const {
    return ImVec2(ctx.px(minSize_.x), ctx.px(minSize_.y));
}

void Image::draw(DrawContext& ctx, const Rect& area) {
    if (area.width() <= 0 || area.height() <= 0) return;
    markDrawn(area);
    if (state_ == State::pending) {
        if (ctx.decodes && !ctx.decodes->mayStart()) return;  // an empty slot until its turn
        start(ctx, area);
    }
    if (state_ == State::decoding) {
        if (ctx.decodes)
            ctx.decodes->drawn(*this);
        else
            advance(nullptr);  // no queue: whole, now
    }
    if (state_ == State::decoded) {
        if (ctx.textures) texture_ = ctx.textures->upload(*pixels_);
        state_ = texture_ ? State::texture : State::fileIcon;
        pixels_.reset();
    }
    ImDrawList& list = *ImGui::GetWindowDrawList();
    if (state_ == State::texture) {
        list.AddImage(texture_, area.min, area.max);
    } else if (state_ == State::fileIcon) {
        const Theme& theme = *ctx.theme;
        const FileIconColours colours{ImGui::ColorConvertFloat4ToU32(theme.iconPaper),
                                      ImGui::ColorConvertFloat4ToU32(theme.iconFold),
                                      ImGui::ColorConvertFloat4ToU32(theme.iconInk)};
        drawFileIcon(list, area.min, area.max, colours, ctx.px(1));
    }
}

void Image::start(const DrawContext& ctx, const Rect& area) {
    // Decoded once, no larger than drawn, and only the texture kept.
    const int width = std::max(1, int(std::lround(area.width() * ctx.framebufferScale)));
    const int height = std::max(1, int(std::lround(area.height() * ctx.framebufferScale)));
    base::Result<std::unique_ptr<PictureDecoder>> decoder =
        picture_.isDeferred() ? PictureDecoder::openFile(picture_.path(), width, height)
                              : PictureDecoder::open(picture_.bytes(), width, height);
    if (!decoder) {
        fail();
        return;
    }
    decoder_ = std::move(decoder).value();
    state_ = State::decoding;
    queue_ = ctx.decodes;
    if (queue_) queue_->add(*this);
}

bool Image::advance(const std::function<bool()>& stop) {
    if (!decoder_) return true;
    base::Result<bool> done = decoder_->advance(stop);
    if (done && !*done) return false;
    if (done) {
        pixels_ = decoder_->take();
        state_ = State::decoded;
        picture_.release();
    } else {
        fail();
    }
    decoder_.reset();
    queue_ = nullptr;
    return true;
}

void Image::cancel() {
    // The resource still holds the bytes or the path: decoding can start over.
    decoder_.reset();
    queue_ = nullptr;
    if (state_ == State::decoding) state_ = State::pending;
}

std::uint64_t Image::cost() const { return decoder_ ? decoder_->pixelCount() : 0; }

void Image::fail() {
    decoder_.reset();
    picture_.release();
    state_ = State::fileIcon;
}

}  // namespace toolkit
