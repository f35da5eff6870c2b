// PictureLoader: a path's status checked and its file read whole, or deferred past the bound on
// held bytes.
#include "toolkit/pictures/picture_file.h"

#include "base/file.h"
#include "toolkit/pictures/load_steps.h"

#include <optional>
#include <string>

namespace toolkit {

namespace {

// The steps of a load carried out on the file system, now.
class FileSteps {
public:
    explicit FileSteps(PictureLoader& loader) : loader_(loader) {}

    base::Result<bool> status(std::string_view path) {
        base::Result<base::FileStatus> status = base::fileStatus(path);
        if (!status) return status.error();
        return true;
    }
    bool spent() const { return loader_.spent(); }
    base::Result<std::uint64_t> open(std::string_view path) {
        base::Result<base::OpenFile> file = base::openRegularFile(path);
        if (!file) return file.error();
        file_.emplace(std::move(file).value());
        return file_->size;
    }
    bool admits(std::uint64_t size) { return loader_.admits(size); }
    base::Result<PictureResource> read(std::string_view path) {
        // Bounded all the same: a file that grows between the open and the read stops at the bound.
        base::Result<std::vector<std::uint8_t>> bytes = base::readOpenFile(*file_, path, kMaxHeldPictureBytes);
        if (!bytes) return bytes.error();
        return PictureResource(std::move(bytes).value());
    }
    static PictureResource deferred(std::string_view path) { return PictureResource::deferred(std::string(path)); }

private:
    PictureLoader& loader_;
    std::optional<base::OpenFile> file_;
};

}  // namespace

bool PictureLoader::spent() const { return deferredOnce_ && heldPictureBytes() > kMaxHeldPictureBytes / 2; }

bool PictureLoader::admits(std::uint64_t size) {
    const std::uint64_t held = heldPictureBytes();
    if (held <= kMaxHeldPictureBytes && size <= kMaxHeldPictureBytes - held) return true;
    deferredOnce_ = true;
    return false;
}

base::Result<PictureResource> PictureLoader::load(std::string_view path, base::FolderNames::Answer listed) {
    FileSteps steps(*this);
    return detail::loadInOrder(path, listed, steps);
}

base::Result<PictureResource> PictureLoader::load(std::string_view path, const base::FolderNames* folder) {
    // The status query: the folder's listing answers it for most names without a system call;
    // a name it cannot answer for is queried on its own. Either way the file is then opened once.
    return load(path, folder ? folder->lookup(path) : base::FolderNames::Answer::unknown);
}

base::Result<PictureResource> loadPicture(std::string_view path, const base::FolderNames* folder) {
    PictureLoader loader;
    return loader.load(path, folder);
}

}  // namespace toolkit
