// A thread whose start may fail as a value: started with the system's call, so that a process out
// of threads or memory gets an error to handle (do the work on the caller's thread instead)
// rather than the abort that a failed std::thread start is without exceptions.
//
// Supports: starting a body on a new thread, named for debuggers and `top` where the system
// names threads (Linux: the first 15 bytes); joining it; moving it.
// Does not: detach, cancel, or set priorities or stack sizes.
#pragma once

#include "base/result.h"

#include <pthread.h>

#include <functional>

namespace base {

class Thread {
public:
    // No thread.
    Thread() = default;
    // Joins the thread, should it still run.
    ~Thread();
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs `body` on a new thread called `name`; ErrorKind::unavailable when the system cannot
    // start one (the body then never runs).
    static Result<Thread> start(const char* name, std::function<void()> body);

    // Whether a thread runs, or has run and not been joined.
    bool joinable() const { return started_; }
    // Waits for the thread to end; nothing without one.
    void join();

private:
    pthread_t handle_{};  // while started_
    bool started_ = false;
};

}  // namespace base
