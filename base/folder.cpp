// A folder's names listed once into a hash table, and "is there a file named X here?" answered from
// it.
#include "base/folder.h"

#include <dirent.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <cstdint>
#include <functional>

namespace base {

namespace {

// Whether the file system of the open folder `dir` matches names in it byte for byte.
FolderNames::Matching matchingOf(DIR* dir) {
    using Matching = FolderNames::Matching;
#if defined(_PC_CASE_SENSITIVE)
    // macOS: a volume says whether it tells case apart (-1: it does not say). Its names are
    // compared under Unicode normalization even then; FolderNames::lookup allows for that.
    if (::fpathconf(::dirfd(dir), _PC_CASE_SENSITIVE) != 1) return Matching::folded;
#endif
#if defined(__linux__) && defined(FS_CASEFOLD_FL)
    // Linux: case folding is a property of a folder (ext4, f2fs, tmpfs), shown in its flags; a
    // file system without the flags has none.
    int flags = 0;
    if (::ioctl(::dirfd(dir), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL)) return Matching::folded;
#endif
    (void)dir;
    return Matching::exact;
}

// Whether the file system may match `name` to an entry of other bytes even where it tells case
// apart: macOS's file systems compare names under Unicode normalization, which leaves ASCII alone.
bool normalizedMatch(std::string_view name) {
#if defined(__APPLE__)
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
#else
    (void)name;
#endif
    return false;
}

}  // namespace

FolderNames FolderNames::list(const std::string& folder, std::string_view suffix, std::optional<Matching> matching) {
    FolderNames names;
    names.suffix_ = suffix;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    names.matching_ = matching ? *matching : matchingOf(dir);
    bool whole = true;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name.ends_with(suffix) && !name.empty()) whole = names.add(name) && whole;
    }
    ::closedir(dir);
    names.listed_ = whole;
    return names;
}

FolderNames::Answer FolderNames::lookup(std::string_view name) const {
    // A name with a slash lies in another folder, one with a NUL is no file name, and a name
    // without the suffix was not collected: the listing cannot tell.
    if (!listed_ || name.empty() || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos || !name.ends_with(suffix_))
        return Answer::unknown;
    if (count_ != 0 && slots_[slotFor(name, std::hash<std::string_view>()(name))].length != 0) return Answer::present;
    // Not listed byte for byte: no such entry, unless the file system matches names more loosely.
    return matching_ == Matching::exact && !normalizedMatch(name) ? Answer::absent : Answer::unknown;
}

std::size_t FolderNames::slotFor(std::string_view name, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    for (; slots_[i].length != 0; i = (i + 1) & mask)
        if (slots_[i].hash == hash && std::string_view(arena_).substr(slots_[i].offset, slots_[i].length) == name) break;
    return i;
}

bool FolderNames::add(std::string_view name) {
    // Past 4 GiB of names the table cannot hold them: the listing then answers nothing.
    if (arena_.size() + name.size() > UINT32_MAX) return false;
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const std::uint64_t hash = std::hash<std::string_view>()(name);
    const std::size_t i = slotFor(name, hash);
    if (slots_[i].length != 0) return true;  // listed already
    slots_[i] = Slot{hash, std::uint32_t(arena_.size()), std::uint32_t(name.size())};
    arena_.append(name);
    ++count_;
    return true;
}

void FolderNames::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.length == 0) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].length != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

}  // namespace base
