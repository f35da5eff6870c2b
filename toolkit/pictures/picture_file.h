// Picture files: the bytes of an icon file read whole, held until the picture is decoded, and the
// budget that says when images may decode.
//
// Supports: reading a picture file whole at start-up through the status query and the shared
// whole-file reader (regular files only, so a FIFO or a device named like a picture cannot hang
// or flood the program); a bound on the bytes held by all resources together (a file past it is
// read when it is decoded instead, so many large files cannot exhaust memory); a decode budget
// that keeps decoding out of the frames before the window is on screen and spreads it over frames.
// Does not: decode (picture.h does), or touch the GPU.
#pragma once

#include "base/folder.h"
#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// Largest picture file read; a larger one is not loaded.
inline constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{64} << 20;
// Largest total of file bytes that resources hold while they wait to be decoded: a few hundred
// icons of a usual size. Past it, files (and any single file larger than this) are read when
// decoded, so memory does not grow with the number of large (or linked) files a catalogue names.
inline constexpr std::uint64_t kMaxHeldPictureBytes = std::uint64_t{16} << 20;

// The bytes of a picture file, read whole; not yet known to be a picture. Its bytes count
// towards kMaxHeldPictureBytes for as long as it holds them.
class PictureResource {
public:
    explicit PictureResource(std::vector<std::uint8_t> bytes = {});
    ~PictureResource();
    PictureResource(PictureResource&& other) noexcept;
    PictureResource& operator=(PictureResource&& other) noexcept;
    PictureResource(const PictureResource&) = delete;
    PictureResource& operator=(const PictureResource&) = delete;

    // A resource whose file is read only when takeBytes() is called.
    static PictureResource deferred(std::string path);

    // The bytes held now (empty while deferred).
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // Whether the file is still to be read.
    bool isDeferred() const { return !deferredPath_.empty(); }
    // The file's bytes, read now if deferred; the resource holds nothing afterwards. Empty when a
    // deferred file can no longer be read.
    std::vector<std::uint8_t> takeBytes();

private:
    std::vector<std::uint8_t> bytes_;
    std::string deferredPath_;
};

// Asks for the status of `path` and, when it names a regular file, reads it whole, or defers the
// read when the bytes held by resources would pass kMaxHeldPictureBytes. An error when the status
// query fails, the path is not a regular file, holds a NUL byte, is too large or cannot be read.
// `folder`, a listing of the folder `path` is relative to, answers the status query where it can
// (many icons: one listing instead of a query each).
base::Result<PictureResource> loadPicture(std::string_view path, const base::FolderNames* folder = nullptr);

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

}  // namespace toolkit
