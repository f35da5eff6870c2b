// A picture resource: the bytes of a picture file, held for as long as its image may decode it
// (again, once its texture has been given back), or the path of one read only as it is decoded;
// and the bound on the bytes all resources hold together.
//
// Supports: counting every resource's bytes towards one total for as long as it holds them, so
// that loaders can keep to kMaxHeldPictureBytes; moving and releasing without copying.
// Does not: read files (picture_file.h does), decode (picture.h does), or know what the bytes are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace toolkit {

// Largest total of file bytes that resources hold, kept so that their images can decode them
// again: a few hundred icons of a usual size. Past it, files (and any single file larger than this) are streamed from
// the file when decoded, so memory grows neither with the number of large (or linked) files a
// catalogue names nor with their size.
inline constexpr std::uint64_t kMaxHeldPictureBytes = std::uint64_t{16} << 20;

// The file bytes that all resources hold now. One total for the process, as the memory it counts
// is the process's; any thread may ask.
std::uint64_t heldPictureBytes();

// The bytes of a picture file, read whole; not yet known to be a picture. Its bytes count
// towards heldPictureBytes() for as long as it holds them.
class PictureResource {
public:
    explicit PictureResource(std::vector<std::uint8_t> bytes = {});
    ~PictureResource();
    PictureResource(PictureResource&& other) noexcept;
    PictureResource& operator=(PictureResource&& other) noexcept;
    PictureResource(const PictureResource&) = delete;
    PictureResource& operator=(const PictureResource&) = delete;

    // A resource whose file is read only as it is decoded.
    static PictureResource deferred(std::string path);

    // The bytes held now (empty while deferred).
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // Whether the file is still to be read, and its path then.
    bool isDeferred() const { return !deferredPath_.empty(); }
    const std::string& path() const { return deferredPath_; }
    // Lets go of the bytes (or the path): the resource holds nothing afterwards.
    void release();

private:
    std::vector<std::uint8_t> bytes_;
    std::string deferredPath_;
};

}  // namespace toolkit
