// The sanitizers' reports in what a launcher wrote to its standard error.
#pragma once

#include <string>

namespace e2e {

// The first sanitizer report (AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer) in
// `errors`, a launcher's standard error, from its line to the end; empty when there is none.
std::string sanitizerReport(const std::string& errors);

}  // namespace e2e
