// The image element: a picture resource (pictures/picture_resource.h) shown stretched to its area, or
// the theme's built-in "file" icon.
//
// Supports: decoding the picture once it is drawn (when the decode queue is open; an empty slot
// until then and while it decodes), scaled down to the drawn size in framebuffer pixels, a row at
// a time within the frame's budget and between frames (pictures/decode_queue.h), from the bytes
// held or from the file itself; then uploading that small texture; starting over when it stops
// being drawn before it is done; giving the texture back when it has not been drawn for a while
// and the store's pictures are over their budget (picture_textures.h), and decoding again from the
// same bytes or file when drawn again; the "file" icon, drawn in the theme's colours, for a
// built-in icon and for bytes that do not decode.
// Does not: decode anything but PNG, decode on another thread, keep the aspect ratio, re-decode at
// a larger size later, or animate. For assistive technologies it is an image, named as the window
// code names it.
#pragma once

#include "toolkit/pictures/decode_queue.h"
#include "toolkit/pictures/picture.h"
#include "toolkit/pictures/picture_resource.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/picture_textures.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace toolkit {

// The theme's built-in icons.
enum class BuiltinIcon { file };

// A picture stretched to the area it is given, at least `minSize` units large.
class Image : public Element, private DecodeJob {
public:
    Image(PictureResource picture, ImVec2 minSize);
    Image(BuiltinIcon icon, ImVec2 minSize);
    ~Image() override;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Whether the element draws the "file" icon: a built-in icon, or bytes that did not decode.
    bool showsFileIcon() const { return state_ == State::fileIcon; }
    // Whether the picture is still to be shown: waiting to be decoded (its bytes, or its file,
    // kept until then), decoding, or decoded and waiting for its next draw to upload it.
    bool pending() const { return state_ == State::pending || state_ == State::decoding || state_ == State::decoded; }
    // Whether it is part way through decoding.
    bool decoding() const { return state_ == State::decoding; }
    // Whether it holds a texture to draw.
    bool hasTexture() const { return state_ == State::texture; }

    ImVec2 minSize(const DrawContext& ctx) const override;
    // Draws the texture or the "file" icon. While pending, decodes when ctx.decodes allows it (or
    // at once, whole, when there is no queue) and otherwise leaves the area empty.
    void draw(DrawContext& ctx, const Rect& area) override;

protected:
    access::Role accessKind() const override { return access::Role::image; }

private:
    friend class PictureTextures;
    enum class State { pending, decoding, decoded, texture, fileIcon };

    // Opens the decoder for the size of `area`.
    void start(const DrawContext& ctx, const Rect& area);
    bool advance(const std::function<bool()>& stop) override;
    void cancel() override;
    std::uint64_t cost() const override;
    // The picture did not decode: the "file" icon from now on.
    void fail();
    // Gives back the texture, decoded picture or decoder held in `held_` (the texture to the store
    // when `release`) and unregisters: pending again, to decode when next drawn.
    void letGo(bool release);

    State state_;
    PictureResource picture_;
    ImVec2 minSize_;
    std::unique_ptr<PictureDecoder> decoder_;
    DecodeQueue* queue_ = nullptr;  // while decoding
    std::optional<Pixels> pixels_;  // decoded, not yet uploaded
    ImTextureID texture_ = nullptr;
    // Where its texture, decoded picture or decoder counts, while it holds one through a store.
    PictureTextures* held_ = nullptr;
    PictureTextures::Entries::iterator entry_;
};

}  // namespace toolkit
