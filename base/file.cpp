// Whole-file reading: regular files opened without blocking, read up to a byte bound, errors as
// values.
#include "base/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

Error failure(const char* what, std::string_view path, int error) {
    return Error{ErrorKind::read, std::string(what) + " " + std::string(path) + ": " + std::strerror(error)};
}

// A C path names the file up to its first NUL, so a text holding one would name another file.
bool usablePath(std::string_view path) { return !path.empty() && path.find('\0') == std::string_view::npos; }

// `path` as a C string: in place for a usual path, on the heap for a long one, so that opening
// thousands of icons costs no allocation each.
class CPath {
public:
    explicit CPath(std::string_view path) {
        if (path.size() < sizeof local_) {
            path.copy(local_, path.size());
            local_[path.size()] = '\0';
        } else {
            long_.assign(path);
        }
    }
    const char* get() const { return long_.empty() ? local_ : long_.c_str(); }

private:
    char local_[256];
    std::string long_;
};

Error tooLarge(std::string_view path) {
    return Error{ErrorKind::limit, "cannot read " + std::string(path) + ": larger than the limit"};
}

// Reads the rest of `file` into a std::string or a byte vector, to its end whatever size the file
// reported: a file under /proc and some network and FUSE file systems report 0, and a file its
// writer completes while it is read holds more than reported.
template <class Buffer>
Result<Buffer> readRest(OpenFile& file, std::string_view path, std::uint64_t maxBytes) {
    if (file.size > maxBytes) return tooLarge(path);
    Buffer buffer;
    // The buffer never grows past `most`: one byte beyond the bound, to see that the file ends
    // there, and no more than a buffer can hold. Computed so that no bound, ~0, cannot wrap.
    const std::uint64_t most = std::min<std::uint64_t>(maxBytes, std::uint64_t(buffer.max_size()) - 1) + 1;
    // The size is a first guess only, one byte past it to see the end.
    buffer.resize(std::size_t(std::min<std::uint64_t>(file.size > 0 ? file.size : 65535, most - 1) + 1));
    std::size_t size = 0;
    for (;;) {
        if (size == buffer.size()) {
            if (size >= most) return tooLarge(path);
            buffer.resize(std::size_t(size > most / 2 ? most : std::uint64_t(size) * 2));
        }
        ssize_t got = ::read(file.fd.get(), buffer.data() + size, buffer.size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failure("cannot read", path, errno);
        if (got == 0) break;
        size += std::size_t(got);
    }
    if (size > maxBytes) return tooLarge(path);
    buffer.resize(size);
    // The byte read past a known size to see the end is kept rather than copied away; a buffer
    // grown past the content is trimmed.
    if (buffer.capacity() - size > size / 8 + 64) buffer.shrink_to_fit();
    return buffer;
}

template <class Buffer>
Result<Buffer> readInto(std::string_view path, std::uint64_t maxBytes) {
    Result<OpenFile> file = openRegularFile(path);
    if (!file) return file.error();
    return readRest<Buffer>(*file, path, maxBytes);
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Result<OpenFile> openRegularFile(std::string_view path) {
    if (!usablePath(path)) return Error{ErrorKind::read, "cannot open a path that is empty or holds a NUL byte"};
    const CPath cpath(path);
    // O_NONBLOCK: should the path be (or become) a FIFO, opening it must not wait for a writer.
    FileDescriptor fd(::open(cpath.get(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return failure("cannot open", path, errno);
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) return failure("cannot read", path, errno);
    if (S_ISDIR(info.st_mode)) return failure("cannot read", path, EISDIR);
    if (!S_ISREG(info.st_mode))
        return Error{ErrorKind::read, "cannot read " + std::string(path) + ": not a regular file"};
    return OpenFile{std::move(fd), std::uint64_t(info.st_size)};
}

Result<std::vector<std::uint8_t>> readOpenFile(OpenFile& file, std::string_view path, std::uint64_t maxBytes) {
    return readRest<std::vector<std::uint8_t>>(file, path, maxBytes);
}

Result<std::size_t> readOpenFileInto(OpenFile& file, std::string_view path, std::uint8_t* buffer, std::size_t capacity) {
    std::size_t size = 0;
    for (;;) {
        // Once the buffer is full, one byte more is asked for, to see the end (or that there is more).
        std::uint8_t probe;
        const bool full = size == capacity;
        ssize_t got = ::read(file.fd.get(), full ? &probe : buffer + size, full ? 1 : capacity - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failure("cannot read", path, errno);
        if (got == 0) return size;
        if (full) return tooLarge(path);
        size += std::size_t(got);
    }
}

Result<FileStatus> fileStatus(std::string_view path) {
    if (!usablePath(path)) return Error{ErrorKind::read, "cannot query a path that is empty or holds a NUL byte"};
    struct stat info;
    if (::stat(CPath(path).get(), &info) != 0) return failure("cannot query", path, errno);
    FileStatus status;
    status.regular = S_ISREG(info.st_mode);
    status.size = status.regular ? std::uint64_t(info.st_size) : 0;
    return status;
}

Result<std::vector<std::uint8_t>> readWholeFile(std::string_view path, std::uint64_t maxBytes) {
    return readInto<std::vector<std::uint8_t>>(path, maxBytes);
}

Result<std::string> readWholeTextFile(std::string_view path, std::uint64_t maxBytes) {
    return readInto<std::string>(path, maxBytes);
}

}  // namespace base
