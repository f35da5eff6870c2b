// Images: picture resources read from files, the image element that shows them, and the theme's
// built-in "file" icon.
//
// Supports: reading a picture file whole at start-up (regular files only, so a FIFO or a device
// named like a picture cannot hang or flood the program); decoding it once it has been drawn,
// scaled down to the drawn size in framebuffer pixels, then uploading that small texture and
// dropping the file's bytes; a bound on the bytes held until then by all images together (a file
// past it is read when decoded instead, so many large files cannot exhaust memory); a decode
// budget that keeps decoding out of the frames before the window is on screen and spreads it over
// frames, up to one 60 Hz frame's time in each, an image drawing an empty slot until its turn; drawing it
// stretched to the element's area; the "file" icon, drawn in the theme's colours, for a built-in
// icon and for bytes that do not decode.
// Does not: decode anything but PNG, decode on another thread, keep the aspect ratio, re-decode at
// a larger size later, or animate.
#pragma once

#include "toolkit/element.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolkit {

// The bytes of a picture file, read whole; not yet known to be a picture.
struct PictureResource {
    PictureResource(std::vector<std::uint8_t> fileBytes = {}) : bytes(std::move(fileBytes)) {}

    std::vector<std::uint8_t> bytes;
    // Instead of the bytes: the regular file to read when the picture is decoded, for a file
    // that would have taken the bytes held by images past kMaxHeldPictureBytes.
    std::string deferredPath;
};

// Largest picture file read; a larger one is not loaded.
inline constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{64} << 20;
// Largest total of file bytes that images hold while they wait to be decoded: a few hundred
// icons of a usual size. Past it, files (and any single file larger than this) are read when
// decoded, so memory does not grow with the number of large (or linked) files a catalogue names.
inline constexpr std::uint64_t kMaxHeldPictureBytes = std::uint64_t{16} << 20;

// Asks for the status of `path` and, when it names a regular file, reads it whole, or defers the
// read (deferredPath) when the bytes held by images would pass kMaxHeldPictureBytes. nullopt when
// the status query fails, the path is not a regular file, holds a NUL byte, is too large or cannot
// be read.
std::optional<PictureResource> loadPicture(std::string_view path);

// When images may decode: not until open() (the window calls it once its first frame after being
// shown is on screen), and within a frame only until the frame's time budget is spent. The first
// decode of every open frame is allowed whatever the time, so each waiting image gets its turn in
// a bounded number of frames.
class DecodeBudget {
public:
    // Closed, with `perFrame` of decoding time in each frame: by default one frame at 60 Hz, so
    // that a screenful of icons decodes in one or two frames and scrolling onto new rows still
    // keeps up with the display.
    explicit DecodeBudget(std::chrono::nanoseconds perFrame = std::chrono::milliseconds(16))
        : perFrame_(perFrame) {}
    // From now on images may decode.
    void open() { open_ = true; }
    bool isOpen() const { return open_; }
    // Begins a frame: its time budget starts now, and no image is waiting yet.
    void startFrame();
    // Whether an image may decode now; when not, the image counts as waiting in this frame.
    bool mayDecode();
    // Images drawn in this frame that were told to wait: another frame should follow.
    int waiting() const { return waiting_; }

private:
    std::chrono::nanoseconds perFrame_;
    bool open_ = false;
    std::chrono::steady_clock::time_point frameStart_{};
    int decodedThisFrame_ = 0;
    int waiting_ = 0;
};

// The theme's built-in icons.
enum class BuiltinIcon { file };

// Draws the built-in "file" icon (a sheet with a folded corner and lines of text) centred in
// `area`, in the theme's colours.
void drawFileIcon(ImDrawList& list, const Rect& area, const DrawContext& ctx);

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

private:
    // Decodes the picture at the size of `area`, uploads it and drops the bytes.
    void decode(const DrawContext& ctx, const Rect& area);

    enum class State { pending, texture, fileIcon };

    State state_;
    std::vector<std::uint8_t> bytes_;
    std::string deferredPath_;
    ImVec2 minSize_;
    ImTextureID texture_ = nullptr;
    ImVec2 textureSize_{0, 0};
};

}  // namespace toolkit
