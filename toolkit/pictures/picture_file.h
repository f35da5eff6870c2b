// Picture files: a picture resource loaded from a file path, read whole or, past the bound on held
// bytes, left to be read as it is decoded.
//
// Supports: the status query, answered by a listing of the folder where one is given; regular
// files only, so a FIFO or a device named like a picture cannot hang or flood the program; the
// bound on the bytes held by all resources together (kMaxHeldPictureBytes: a file past it, of any
// size, is streamed from the file when it is decoded instead, so neither large files nor many of
// them exhaust memory).
// Does not: decode (picture.h does), touch the GPU, or start threads (picture_batch.h does).
#pragma once

#include "base/folder.h"
#include "base/result.h"
#include "toolkit/pictures/picture_resource.h"

#include <cstdint>
#include <string_view>

namespace toolkit {

// Loads picture files one after another under the bound on held bytes. Once a file has had to be
// deferred for the bound, later files that the listing names are deferred too, without being
// opened, until decoding has released most of the held bytes: past the bound, thousands of files
// cost no open each. The loader keeps that state itself, so unrelated loads do not share it.
class PictureLoader {
public:
    // Asks for the status of `path` and, when it names a regular file, reads it whole, or defers
    // the read when the bytes held by resources would pass kMaxHeldPictureBytes. An error when the
    // status query fails, the path is not a regular file, holds a NUL byte or cannot be read.
    // `folder`, a listing of the folder `path` is relative to, answers the status query where it
    // can (many icons: one listing instead of a query each).
    base::Result<PictureResource> load(std::string_view path, const base::FolderNames* folder = nullptr);
    // The same, once a listing has answered `listed` for `path`.
    base::Result<PictureResource> load(std::string_view path, base::FolderNames::Answer listed);

    // Whether the held bytes are spent: a file the listing names is then deferred unopened.
    bool spent() const;
    // Whether `size` more bytes fit within the bound on held bytes; when not, they are spent from
    // now on.
    bool admits(std::uint64_t size);

private:
    bool deferredOnce_ = false;  // a file was deferred for the bound
};

// One picture loaded as a loader of its own loads it.
base::Result<PictureResource> loadPicture(std::string_view path, const base::FolderNames* folder = nullptr);

}  // namespace toolkit
