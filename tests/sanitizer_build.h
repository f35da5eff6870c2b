// Whether a test binary, and so the launcher of the same build, runs under AddressSanitizer, and
// how much longer than in a plain build things may take there.
#pragma once

namespace test_build {

constexpr bool sanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// 1, or 6 under the sanitizers.
constexpr int slowdown() { return sanitizerBuild() ? 6 : 1; }

}  // namespace test_build
