// The process-wide C library settings made once at start-up, and freed memory handed back to the
// system.
#include "toolkit/platform/process.h"

#include <atomic>
#include <cstdlib>  // defines __GLIBC__ with glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace toolkit {

namespace {

// The program's choice, made once before any thread starts and read by any thread after.
std::atomic<bool> returnsFreedMemory{false};

}  // namespace

void configureProcess(const ProcessOptions& options) {
#if defined(__GLIBC__)
    if (options.oneMallocArena) mallopt(M_ARENA_MAX, 1);
#endif
    returnsFreedMemory.store(options.returnFreedMemory, std::memory_order_relaxed);
}

void returnFreedMemory() {
    if (!returnsFreedMemory.load(std::memory_order_relaxed)) return;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace toolkit
