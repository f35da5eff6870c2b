// The steps of loading one picture file, in the one order that every way of loading takes them:
// PictureLoader on the caller's thread, and the batch, whose workers take the file system's steps
// ahead and whose take() applies the bound on held bytes, path by path, in order. Internal to
// toolkit/pictures.
#pragma once

#include "base/folder.h"
#include "base/result.h"
#include "toolkit/pictures/picture_resource.h"

#include <string_view>

namespace toolkit::detail {

// Short, without the path: with many rows most icons are absent, and this costs no allocation.
inline base::Error noSuchFile() { return base::Error{base::ErrorKind::read, "no such file"}; }

// Loads `path`, for which a listing answered `listed`:
//   - a name the listing does not have: no such file;
//   - a name it cannot tell: the status query (its error ends the load);
//   - a name it has, once the held bytes are spent: deferred, unopened;
//   - then the open (its error ends the load); deferred when the bound on held bytes has no
//     room for the file's size; the read (its error ends the load).
// `steps` carries each step out, on the file system or from what was found ahead, and answers
// for the bound:
//   base::Result<bool> status(path)             the status query (an error ends the load)
//   bool spent()                                whether the held bytes are spent
//   base::Result<std::uint64_t> open(path)      the open: the file's size
//   bool admits(size)                           whether the bound has room for `size` bytes
//   base::Result<PictureResource> read(path)    the read of the file opened
//   PictureResource deferred(path)              a resource whose file is read when decoded
template <class Steps>
base::Result<PictureResource> loadInOrder(std::string_view path, base::FolderNames::Answer listed, Steps& steps) {
    using Answer = base::FolderNames::Answer;
    if (listed == Answer::absent) return noSuchFile();
    if (listed == Answer::unknown) {
        base::Result<bool> status = steps.status(path);
        if (!status) return status.error();
    } else if (steps.spent()) {
        return steps.deferred(path);
    }
    base::Result<std::uint64_t> size = steps.open(path);
    if (!size) return size.error();
    if (!steps.admits(*size)) return steps.deferred(path);
    return steps.read(path);
}

}  // namespace toolkit::detail
