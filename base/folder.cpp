#include "base/folder.h"

#include <dirent.h>

#include <cstdint>
#include <functional>

namespace base {

FolderNames FolderNames::list(const std::string& folder, std::string_view suffix) {
    FolderNames names;
    names.suffix_ = suffix;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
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
    if (count_ == 0) return Answer::absent;
    return slots_[slotFor(name, std::hash<std::string_view>()(name))].length != 0 ? Answer::present : Answer::absent;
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
