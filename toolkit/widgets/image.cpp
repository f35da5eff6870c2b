// The image element: decoding on the decode queue, and its texture under the store's budget.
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
    if (held_) letGo(true);
}

ImVec2 Image::minSize(const DrawContext& ctx) const {
    return ImVec2(ctx.px(minSize_.x), ctx.px(minSize_.y));
}

void Image::draw(DrawContext& ctx, const Rect& area) {
    if (area.width() <= 0 || area.height() <= 0) return;
    markDrawn(area);
    const int frame = ImGui::GetFrameCount();
    if (held_ && &held_->store_ != ctx.textures) letGo(true);  // drawn through another store now
    if (held_) held_->touch(entry_, frame);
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
        const std::size_t bytes = std::size_t(pixels_->width) * std::size_t(pixels_->height) * 4;
        pixels_.reset();
        if (!texture_) {
            fail();
        } else {
            state_ = State::texture;
            if (!held_) {  // decoded before this store drew it
                held_ = &ctx.textures->pictures();
                entry_ = held_->add(*this, frame);
            }
            held_->resize(entry_, bytes);
        }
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
    // Decoded no larger than drawn; then only the texture is kept, and the resource to decode
    // from again should the texture be given back.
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
    if (ctx.textures && !held_) {
        held_ = &ctx.textures->pictures();
        entry_ = held_->add(*this, ImGui::GetFrameCount());
    }
    queue_ = ctx.decodes;
    if (queue_) queue_->add(*this);
}

bool Image::advance(const std::function<bool()>& stop) {
    if (!decoder_) return true;
    base::Result<bool> done = decoder_->advance(stop);
    if (done && !*done) return false;
    if (done) {
        // The resource stays: should the texture be given back, the picture decodes again.
        pixels_ = decoder_->take();
        state_ = State::decoded;
        decoder_.reset();
        queue_ = nullptr;
        if (held_) held_->resize(entry_, pixels_->rgba.size());  // last: over the budget, others go
    } else {
        fail();
        queue_ = nullptr;
    }
    return true;
}

void Image::cancel() {
    // The resource still holds the bytes or the path: decoding can start over.
    decoder_.reset();
    queue_ = nullptr;
    if (state_ == State::decoding) state_ = State::pending;
    if (held_ && state_ == State::pending) {
        held_->remove(entry_);
        held_ = nullptr;
    }
}

std::uint64_t Image::cost() const { return decoder_ ? decoder_->pixelCount() : 0; }

void Image::fail() {
    decoder_.reset();
    picture_.release();
    state_ = State::fileIcon;
    if (held_) {
        held_->remove(entry_);
        held_ = nullptr;
    }
}

void Image::letGo(bool release) {
    if (state_ == State::texture && release) held_->store_.release(texture_);
    texture_ = nullptr;
    pixels_.reset();
    if (queue_) queue_->remove(*this);
    queue_ = nullptr;
    decoder_.reset();
    if (state_ != State::fileIcon) state_ = State::pending;
    held_->remove(entry_);
    held_ = nullptr;
}

}  // namespace toolkit
