#include "toolkit/pictures/picture_file.h"

#include "base/file.h"

#include <atomic>
#include <utility>

namespace toolkit {

namespace {

// File bytes held by resources waiting to be decoded.
std::atomic<std::uint64_t> heldPictureBytes{0};
// Set once a file had to be deferred for the held bytes' bound: later files are deferred too,
// without opening them, until decoding has released most of the bytes.
std::atomic<bool> heldBytesSpent{false};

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

base::Result<PictureResource> loadPicture(std::string_view path, const base::FolderNames* folder) {
    // The status query: the folder's listing answers it for most names without a system call;
    // a name it cannot answer for is queried on its own. Either way the file is then opened once.
    const base::FolderNames::Answer listed = folder ? folder->lookup(path) : base::FolderNames::Answer::unknown;
    if (listed == base::FolderNames::Answer::absent)
        return base::Error{base::ErrorKind::read, "no file named " + std::string(path)};
    if (listed == base::FolderNames::Answer::unknown) {
        base::Result<base::FileStatus> status = base::fileStatus(path);
        if (!status) return status.error();
    } else if (heldBytesSpent && heldPictureBytes > kMaxHeldPictureBytes / 2) {
        // The held bytes are spent: whatever its size, the file is read when it is decoded, so
        // it is not even opened now.
        return PictureResource::deferred(std::string(path));
    }
    base::Result<base::OpenFile> file = base::openRegularFile(path);
    if (!file) return file.error();
    if (file->size > kMaxPictureFileBytes)
        return base::Error{base::ErrorKind::limit, std::string(path) + " is larger than a picture may be"};
    if (heldPictureBytes + file->size > kMaxHeldPictureBytes) {
        heldBytesSpent = true;
        return PictureResource::deferred(std::string(path));
    }
    base::Result<std::vector<std::uint8_t>> bytes = base::readOpenFile(*file, path, kMaxPictureFileBytes);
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
