// One way to fail: a value or an error, returned, never thrown.
//
// Supports: Result<T> holding either a T or an Error (a kind and a one-line message); an early
// return on error with `if (!r) return r.error();`.
// Does not: throw, carry stack traces, or chain causes (the message says what failed).
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace base {

// What kind of failure an error is, so that callers can decide without reading its text.
enum class ErrorKind {
    read,         // a file or device could not be opened or read
    decode,       // the bytes are not what they should be
    limit,        // the input is larger than a bound allows
    unavailable,  // the environment lacks something: a display, a bus, a context
};

struct Error {
    ErrorKind kind;
    std::string message;  // one line, says what failed
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { assert(!ok()); return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

}  // namespace base
