// Threads started with pthread_create, so that a failed start is an error returned, not an abort.
#include "base/thread.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace base {

namespace {

// What the new thread is handed: its name and body, which it owns from then on.
struct Start {
    std::string name;
    std::function<void()> body;
};

void* runThread(void* argument) {
    std::unique_ptr<Start> start(static_cast<Start*>(argument));
#if defined(__APPLE__)
    pthread_setname_np(start->name.c_str());
#elif defined(__linux__)
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
#endif
    start->body();
    return nullptr;
}

}  // namespace

Thread::~Thread() { join(); }

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_), started_(std::exchange(other.started_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        join();
        handle_ = other.handle_;
        started_ = std::exchange(other.started_, false);
    }
    return *this;
}

Result<Thread> Thread::start(const char* name, std::function<void()> body) {
    auto start = std::make_unique<Start>(Start{name, std::move(body)});
    pthread_t handle;
    const int error = ::pthread_create(&handle, nullptr, runThread, start.get());
    if (error != 0)
        return Error{ErrorKind::unavailable, std::string("cannot start the thread ") + name + ": " + std::strerror(error)};
    start.release();  // the thread's now
    Thread thread;
    thread.handle_ = handle;
    thread.started_ = true;
    return thread;
}

void Thread::join() {
    if (!started_) return;
    ::pthread_join(handle_, nullptr);
    started_ = false;
}

}  // namespace base
