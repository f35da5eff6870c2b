// The names in a folder, read once, so that many "is there a file named X here?" questions cost
// one listing instead of a status query each.
//
// Supports: one folder's entries whose names end in a given suffix (so memory follows what is
// asked for, not the folder's size); a lookup that says present, absent, or that it cannot tell
// (a path with a slash, an unreadable folder), in which case the caller asks the file system.
// Does not: follow later changes, or say what kind of entry a name is (open it to know).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace base {

class FolderNames {
public:
    enum class Answer { present, absent, unknown };

    // The entries of `folder` whose names end in `suffix`; one that cannot be listed answers
    // unknown for every name.
    static FolderNames list(const std::string& folder, std::string_view suffix);

    // Whether the folder has an entry named `name` (a plain name, relative to the folder).
    Answer lookup(std::string_view name) const;

private:
    // Looks names up as string_views, without building a string for each question.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };

    bool listed_ = false;
    std::string suffix_;
    std::unordered_set<std::string, Hash, std::equal_to<>> names_;
};

}  // namespace base
