// The project catalogue: "projects.json" decoded into a list of Project records.
//
// Supports: RFC 8259 JSON in UTF-8 whose top-level value is null or an array of objects and nulls;
// keys matched exactly, then under Unicode simple case folding; invalid UTF-8 and lone surrogate
// escapes replaced with U+FFFD; nesting up to 10000 levels without recursion.
// Does not: repair, rewrite or watch the file; print anything; throw.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

// One catalogue entry.
struct Project {
    std::string Path;      // UTF-8; empty when the entry has none
    double Version = 0;    // 0 when the entry has none
};

struct LoadError {
    enum class Kind { Read, Decode };
    Kind kind;
    std::string message;   // what failed, with line and column for a decoding error
};

struct LoadResult {
    std::vector<Project> projects;      // empty whenever error is set
    std::optional<LoadError> error;
};

// Reads and decodes "projects.json" in the working directory.
LoadResult loadProjects();

// The same rules on bytes in memory.
LoadResult decodeProjects(std::string_view text);

}  // namespace catalogue
