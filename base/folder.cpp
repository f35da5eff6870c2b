#include "base/folder.h"

#include <dirent.h>

namespace base {

FolderNames FolderNames::list(const std::string& folder, std::string_view suffix) {
    FolderNames names;
    names.suffix_ = suffix;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name.ends_with(suffix)) names.names_.emplace(name);
    }
    ::closedir(dir);
    names.listed_ = true;
    return names;
}

FolderNames::Answer FolderNames::lookup(std::string_view name) const {
    // A name with a slash lies in another folder, one with a NUL is no file name, and a name
    // without the suffix was not collected: the listing cannot tell.
    if (!listed_ || name.empty() || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos || !name.ends_with(suffix_))
        return Answer::unknown;
    return names_.contains(name) ? Answer::present : Answer::absent;
}

}  // namespace base
