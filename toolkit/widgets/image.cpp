#include "toolkit/widgets/image.h"

#include "toolkit/pictures/file_icon.h"
#include "toolkit/pictures/picture.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace toolkit {

Image::Image(PictureResource picture, ImVec2 minSize)
    : state_(State::pending), picture_(std::move(picture)), minSize_(minSize) {}

Image::Image(BuiltinIcon, ImVec2 minSize) : state_(State::fileIcon), minSize_(minSize) {}

Image::~Image() = default;

ImVec2 Image::minSize(const DrawContext& ctx) const {
    return ImVec2(ctx.px(minSize_.x), ctx.px(minSize_.y));
}

void Image::draw(DrawContext& ctx, const Rect& area) {
    if (area.width() <= 0 || area.height() <= 0) return;
    markDrawn(area);
    if (state_ == State::pending) {
        if (ctx.decodes && !ctx.decodes->mayDecode()) return;  // an empty slot until its turn
        decode(ctx, area);
    }
    ImDrawList& list = *ImGui::GetWindowDrawList();
    if (state_ == State::texture) {
        list.AddImage(texture_, area.min, area.max);
    } else {
        const Theme& theme = *ctx.theme;
        const FileIconColours colours{ImGui::ColorConvertFloat4ToU32(theme.iconPaper),
                                      ImGui::ColorConvertFloat4ToU32(theme.iconFold),
                                      ImGui::ColorConvertFloat4ToU32(theme.iconInk)};
        drawFileIcon(list, area.min, area.max, colours, ctx.px(1));
    }
}

void Image::decode(const DrawContext& ctx, const Rect& area) {
    // Decode once, no larger than drawn, and keep only the texture.
    int width = std::max(1, int(std::lround(area.width() * ctx.framebufferScale)));
    int height = std::max(1, int(std::lround(area.height() * ctx.framebufferScale)));
    base::Result<Pixels> pixels = decodePicture(picture_.takeBytes(), width, height);
    if (pixels && ctx.textures) texture_ = ctx.textures->upload(*pixels);
    if (texture_) {
        textureSize_ = ImVec2(float(pixels->width), float(pixels->height));
        state_ = State::texture;
    } else {
        state_ = State::fileIcon;
    }
}

}  // namespace toolkit
