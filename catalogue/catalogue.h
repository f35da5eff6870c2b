// The project catalogue: "projects.json" decoded into a list of Project records.
//
// Supports: RFC 8259 JSON in UTF-8 whose top-level value is null or an array of objects and nulls;
// keys matched exactly, then under Unicode simple case folding; invalid UTF-8 and lone surrogate
// escapes replaced with U+FFFD; nesting up to 10000 levels without recursion.
// Does not: repair, rewrite or watch the file; print anything; throw.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

// One catalogue entry.
struct Project {
    std::string Path;      // UTF-8; empty when the entry has none
    double Version = 0;    // 0 when the entry has none
};

// The projects, in file order, or the error: base::ErrorKind::read when the file cannot be read
// (missing, unreadable, not a regular file), base::ErrorKind::decode with line and column when
// its text breaks the rules.
using LoadResult = base::Result<std::vector<Project>>;

// The catalogue is the program's input and is read whole, so it has no size bound of its own.
inline constexpr std::uint64_t kMaxCatalogueBytes = ~std::uint64_t{0};

// Reads and decodes "projects.json" in the working directory.
LoadResult loadProjects();

// The same rules on bytes in memory.
LoadResult decodeProjects(std::string_view text);

}  // namespace catalogue
