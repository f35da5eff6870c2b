// The names in a folder, read once, so that many "is there a file named X here?" questions cost
// one listing instead of a status query each.
//
// Supports: one folder's entries whose names end in a given suffix (so memory follows what is
// asked for, not the folder's size); a lookup that says present, absent, or that it cannot tell
// (a path with a slash, an unreadable folder), in which case the caller asks the file system.
// Does not: follow later changes, or say what kind of entry a name is (open it to know).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class FolderNames {
public:
    enum class Answer { present, absent, unknown };

    // The entries of `folder` whose names end in `suffix`; one that cannot be listed answers
    // unknown for every name.
    static FolderNames list(const std::string& folder, std::string_view suffix);

    // Whether the folder has an entry named `name` (a plain name, relative to the folder).
    Answer lookup(std::string_view name) const;
    // How many names were collected.
    std::size_t size() const { return count_; }

private:
    // The names, one after another in one string, and an open-addressed table over them: a
    // lookup costs a probe or two and one comparison, and a listing of 100,000 names makes no
    // allocation per name.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;  // 0: an empty slot (no listed name is empty)
    };
    // Adds `name` (not empty); false when the table cannot hold it.
    bool add(std::string_view name);
    // The slot that holds `name` (of `hash`), or the empty one where it would go.
    std::size_t slotFor(std::string_view name, std::uint64_t hash) const;
    void grow();

    bool listed_ = false;
    std::string suffix_;
    std::string arena_;
    std::vector<Slot> slots_;  // a power of two in size, at most half full
    std::size_t count_ = 0;
};

}  // namespace base
