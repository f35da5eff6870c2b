#include "toolkit/pictures/picture_file.h"

#include "base/file.h"

#include <atomic>
#include <utility>

namespace toolkit {

namespace {

// File bytes held by resources waiting to be decoded.
std::atomic<std::uint64_t> heldPictureBytes{0};

}  // namespace

PictureResource::PictureResource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    heldPictureBytes += bytes_.size();
}

PictureResource::~PictureResource() { heldPictureBytes -= bytes_.size(); }

PictureResource::PictureResource(PictureResource&& other) noexcept
    : bytes_(std::move(other.bytes_)), deferredPath_(std::move(other.deferredPath_)) {
    other.bytes_.clear();
    other.deferredPath_.clear();
}

PictureResource& PictureResource::operator=(PictureResource&& other) noexcept {
    if (this != &other) {
        heldPictureBytes -= bytes_.size();
        bytes_ = std::exchange(other.bytes_, {});
        deferredPath_ = std::exchange(other.deferredPath_, {});
    }
    return *this;
}

PictureResource PictureResource::deferred(std::string path) {
    PictureResource resource;
    resource.deferredPath_ = std::move(path);
    return resource;
}

std::vector<std::uint8_t> PictureResource::takeBytes() {
    if (isDeferred()) {
        // Past the held bytes' bound: read now, and decoded and dropped by the caller at once.
        base::Result<std::vector<std::uint8_t>> read = base::readWholeFile(deferredPath_, kMaxPictureFileBytes);
        std::string().swap(deferredPath_);
        return read ? std::move(read).value() : std::vector<std::uint8_t>();
    }
    heldPictureBytes -= bytes_.size();
    return std::exchange(bytes_, {});
}

base::Result<PictureResource> loadPicture(std::string_view path) {
    base::Result<base::FileStatus> status = base::fileStatus(path);
    if (!status) return status.error();
    if (!status->regular) return base::Error{base::ErrorKind::read, std::string(path) + " is not a regular file"};
    if (status->size > kMaxPictureFileBytes)
        return base::Error{base::ErrorKind::limit, std::string(path) + " is larger than a picture may be"};
    if (heldPictureBytes + status->size > kMaxHeldPictureBytes) return PictureResource::deferred(std::string(path));
    base::Result<std::vector<std::uint8_t>> bytes = base::readWholeFile(path, kMaxPictureFileBytes);
    if (!bytes) return bytes.error();
    return PictureResource(std::move(bytes).value());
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

}  // namespace toolkit
