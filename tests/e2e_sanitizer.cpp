// Finding the first sanitizer report in a launcher's standard error.
#include "e2e_sanitizer.h"

#include <algorithm>

namespace e2e {

std::string sanitizerReport(const std::string& errors) {
    std::size_t first = std::string::npos;
    for (const char* report : {"ERROR: AddressSanitizer", "LeakSanitizer", "runtime error:"})
        first = std::min(first, errors.find(report));
    if (first == std::string::npos) return {};
    const std::size_t line = errors.rfind('\n', first);
    return errors.substr(line == std::string::npos ? 0 : line + 1);
}

}  // namespace e2e
