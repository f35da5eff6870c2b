// Reading a whole file, safely, for outside input such as a catalogue or an icon.
//
// Supports: regular files only (a FIFO, a device or a directory is refused, so nothing blocks or
// never ends); opening without blocking (O_NONBLOCK) and without a controlling terminal; reads
// retried on EINTR; a bound on the bytes read (checked on the real size, not only the declared
// one, so a file that grows while read still stops); a descriptor closed on every path (RAII).
// Does not: follow a path that holds a NUL byte (it would name another file), lock, or map files.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// An open file descriptor, closed when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// What a status query says of a path.
struct FileStatus {
    bool regular = false;      // a regular file (after following symbolic links)
    std::uint64_t size = 0;    // its size in bytes, when regular
};

// A regular file opened for reading, and its size when it was opened.
struct OpenFile {
    FileDescriptor fd;
    std::uint64_t size = 0;
};

// Opens `path` when it names a regular file (without blocking, should it be a FIFO): its
// descriptor and size, from one open and one fstat.
Result<OpenFile> openRegularFile(std::string_view path);
// Reads `file` from where it is to its end, at most `maxBytes` (ErrorKind::limit past them; ~0 for
// no bound), however many bytes its `size` said: the file may report none, or grow while read.
// `path` only names it in errors.
Result<std::vector<std::uint8_t>> readOpenFile(OpenFile& file, std::string_view path, std::uint64_t maxBytes);

// Reads `file` from where it is to its end into `buffer`: the number of bytes read, or
// ErrorKind::limit when there are more than `capacity`. `path` only names it in errors.
Result<std::size_t> readOpenFileInto(OpenFile& file, std::string_view path, std::uint8_t* buffer, std::size_t capacity);

// The status of `path`; an error when the query fails or the path holds a NUL byte.
Result<FileStatus> fileStatus(std::string_view path);


// The whole content of the regular file `path`, at most `maxBytes` long: ErrorKind::read when it
// cannot be opened or read or is not a regular file, ErrorKind::limit when it is longer.
Result<std::vector<std::uint8_t>> readWholeFile(std::string_view path, std::uint64_t maxBytes);
// The same, into text.
Result<std::string> readWholeTextFile(std::string_view path, std::uint64_t maxBytes);

}  // namespace base
