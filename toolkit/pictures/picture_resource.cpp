// Picture resources: their bytes counted towards the process's total while held, moved and
// released.
#include "toolkit/pictures/picture_resource.h"

#include <atomic>
#include <utility>

namespace toolkit {

namespace {

// File bytes held by resources waiting to be decoded.
std::atomic<std::uint64_t> heldBytes{0};

}  // namespace

// Relaxed order is enough: the total is a number on its own and publishes no other memory.
std::uint64_t heldPictureBytes() { return heldBytes.load(std::memory_order_relaxed); }

PictureResource::PictureResource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    heldBytes += bytes_.size();
}

PictureResource::~PictureResource() {
    if (!bytes_.empty()) heldBytes -= bytes_.size();
}

PictureResource::PictureResource(PictureResource&& other) noexcept
    : bytes_(std::move(other.bytes_)), deferredPath_(std::move(other.deferredPath_)) {
    // The count moves with the bytes, so the total stays as it was; `other` must end up empty, or
    // its destructor would subtract them again.
    other.bytes_.clear();
    other.deferredPath_.clear();
}

PictureResource& PictureResource::operator=(PictureResource&& other) noexcept {
    if (this != &other) {
        // Only the replaced bytes leave the total, as those of `other` are already in it: 3 held
        // and 5 taken over turn 8 into 5.
        heldBytes -= bytes_.size();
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

void PictureResource::release() {
    // Subtracted before the swap, which leaves size() at 0; a second release() or the destructor
    // then takes off nothing.
    heldBytes -= bytes_.size();
    std::vector<std::uint8_t>().swap(bytes_);
    std::string().swap(deferredPath_);
}

}  // namespace toolkit
