// The names in a folder, read once, so that many "is there a file named X here?" questions cost
// one listing instead of a status query each.
//
// Supports: one folder's entries whose names end in a given suffix (so memory follows what is
// asked for, not the folder's size); a lookup that says present, absent, or that it cannot tell
// (a path with a slash, an unreadable folder, a name missing from a folder whose file system
// matches names under case folding or Unicode normalization), in which case the caller asks the
// file system, so that both give what the file system gives.
// Does not: follow later changes, or say what kind of entry a name is (open it to know).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class FolderNames {
public:
    enum class Answer { present, absent, unknown };
    // How a folder's file system matches names. exact: byte for byte, so a name the listing lacks
    // names no entry. folded: under case folding or Unicode normalization (macOS's usual volumes;
    // a Linux folder with case folding on, chattr +F), so a name the listing lacks may still name
    // an entry ("orbit.png" opens "Orbit.png"), and only the file system can tell.
    enum class Matching { exact, folded };

    // The entries of `folder` whose names end in `suffix`, matched as the folder's file system
    // matches them (or as `matching` says, where the caller knows); a folder that cannot be
    // listed answers unknown for every name.
    static FolderNames list(const std::string& folder, std::string_view suffix,
                            std::optional<Matching> matching = std::nullopt);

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
    Matching matching_ = Matching::exact;
    std::string suffix_;
    std::string arena_;
    std::vector<Slot> slots_;  // a power of two in size, at most half full
    std::size_t count_ = 0;
};

}  // namespace base
