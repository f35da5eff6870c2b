// The image element: a picture resource (pictures/picture_file.h) shown stretched to its area, or
// the theme's built-in "file" icon.
//
// Supports: decoding the picture once it has been drawn (when the decode budget allows; an empty
// slot until its turn), scaled down to the drawn size in framebuffer pixels, then uploading that
// small texture and dropping the file's bytes; the "file" icon, drawn in the theme's colours, for
// a built-in icon and for bytes that do not decode.
// Does not: decode anything but PNG, decode on another thread, keep the aspect ratio, re-decode at
// a larger size later, or animate. For assistive technologies it is an image, named as the window
// code names it.
#pragma once

#include "toolkit/pictures/picture_file.h"
#include "toolkit/widgets/element.h"


namespace toolkit {

// The theme's built-in icons.
enum class BuiltinIcon { file };

// A picture stretched to the area it is given, at least `minSize` units large.
class Image : public Element {
public:
    Image(PictureResource picture, ImVec2 minSize);
    Image(BuiltinIcon icon, ImVec2 minSize);
    ~Image() override;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Whether the element draws the "file" icon: a built-in icon, or bytes that did not decode.
    bool showsFileIcon() const { return state_ == State::fileIcon; }
    // Whether the picture is still waiting to be decoded (its bytes, or its file, kept until then).
    bool pending() const { return state_ == State::pending; }
    // The decoded texture's size in pixels; zero before decoding or without a texture.
    ImVec2 textureSize() const { return textureSize_; }

    ImVec2 minSize(const DrawContext& ctx) const override;
    // Draws the texture or the "file" icon. While pending, decodes when ctx.decodes allows it (or
    // when there is no budget) and otherwise leaves the area empty.
    void draw(DrawContext& ctx, const Rect& area) override;

protected:
    access::Role accessKind() const override { return access::Role::image; }

private:
    // Decodes the picture at the size of `area`, uploads it and drops the bytes.
    void decode(const DrawContext& ctx, const Rect& area);

    enum class State { pending, texture, fileIcon };

    State state_;
    PictureResource picture_;
    ImVec2 minSize_;
    ImTextureID texture_ = nullptr;
    ImVec2 textureSize_{0, 0};
};

}  // namespace toolkit
