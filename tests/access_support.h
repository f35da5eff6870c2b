// Support for tests that talk to an application over AT-SPI as a screen reader does: a private
// accessibility stack, a child process with pipes, and a small libatspi client.
//
// Supports:
//  - a session bus of our own, at-spi-bus-launcher (and the accessibility bus it starts) and
//    at-spi2-registryd, all in a temporary XDG_RUNTIME_DIR (so no socket lands in ~/.cache), in
//    process groups of their own that are ended on destruction, or on demand, as when the
//    desktop's accessibility goes away;
//  - a child process with the stack's environment (and no DISPLAY unless given), fed lines on its
//    standard input and read line by line from its standard output;
//  - libatspi in this process on the stack's buses: the application of a process id, its tree,
//    states, actions, text, and the events it sends.
// Does not: share anything with the user's session, leave a process running, or run Orca.
#pragma once

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sanitizer_build.h"

#include <gtest/gtest.h>

namespace access_test {

using namespace std::chrono_literals;

using test_build::sanitizerBuild;
using test_build::slowdown;

// The private stack.
class Stack {
public:
    // Starts the session bus and, unless told not to, the bus launcher and the registry; see ok()
    // and error().
    explicit Stack(bool accessibility = true);
    ~Stack();
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& sessionAddress() const { return session_; }
    const std::string& accessibilityAddress() const { return a11y_; }
    // How many applications the registry has on its desktop; -1 when it cannot be asked.
    int applications() const;
    const std::filesystem::path& runtimeDir() const { return runtime_; }

    // Ends the registry and the accessibility bus; the session bus stays.
    void stopAccessibility();
    // Points this process's environment at the stack, without an X display for libatspi.
    void useHere() const;
    // The environment variables a child needs to find the stack.
    std::map<std::string, std::string> environment() const;

private:
    std::filesystem::path dir_;
    std::filesystem::path runtime_;
    pid_t session_pid_ = -1;
    pid_t launcher_ = -1;  // each the leader of its own process group
    pid_t registry_ = -1;
    std::string session_;
    std::string a11y_;
    std::string error_;
};

// A child process with its standard input and output on pipes; killed on destruction.
class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Runs `argv` with `env` added to (or, for empty values, removed from) this process's
    // environment, in `dir` when given; its standard error goes to `errors` when given.
    bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::filesystem::path& errors = {}, const std::filesystem::path& dir = {});
    // Writes `line` and a line feed to its standard input.
    bool send(const std::string& line);
    // The next line of its standard output, without the line feed; nullopt after `timeout` or at
    // its end.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Reads lines until one starts with `prefix`; that line, or nullopt.
    std::optional<std::string> waitFor(const std::string& prefix, std::chrono::milliseconds timeout);
    // The exit status (128 + signal for a signal) once it ends within `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

// Starts libatspi in this process on the stack (after Stack::useHere()); once per process.
bool startClient();

// Runs GLib's main context (where libatspi delivers events) until `done` holds or `timeout` ends.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A reference to an AtspiAccessible, released on destruction.
class Object {
public:
    Object() = default;
    explicit Object(AtspiAccessible* adopted) : p_(adopted) {}
    Object(const Object& other) : p_(other.p_ ? static_cast<AtspiAccessible*>(g_object_ref(other.p_)) : nullptr) {}
    Object& operator=(Object other) {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Object() {
        if (p_) g_object_unref(p_);
    }
    AtspiAccessible* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    std::string role() const;  // libatspi's role name: "push button", "list item", ...
    std::string name() const;
    std::string description() const;
    int childCount() const;
    Object child(int i) const;
    Object parent() const;
    int indexInParent() const;
    bool has(AtspiStateType state) const;
    // The value of its object attribute `key` ("posinset"); empty without one.
    std::string attribute(const std::string& key) const;
    // The object's extents in `type` coordinates: x, y, width, height.
    std::vector<int> extents(AtspiCoordType type) const;
    // The names of its actions, and doing one.
    std::vector<std::string> actions() const;
    bool doAction(int i) const;
    // Text: the whole of it, its length, the caret, the selection (as [start, end)).
    std::string text() const;
    int characterCount() const;
    int caret() const;
    std::optional<std::pair<int, int>> selection() const;
    // The child under point (x, y) in `type` coordinates.
    Object at(int x, int y, AtspiCoordType type) const;
    // Where the object lives on the bus: its application's bus name and its object path.
    std::string busName() const;
    std::string path() const;
    // The first descendant (depth first, `node` itself included) whose role and name match.
    Object find(const std::string& role, const std::string& name) const;

private:
    AtspiAccessible* p_ = nullptr;
};

// The application that process `pid` registered on the desktop, once it shows up. libatspi
// caches what it learnt, as for a screen reader, and keeps it current from the events it gets.
Object findApplication(pid_t pid, std::chrono::milliseconds timeout);

// A connection of this process's own to the accessibility bus, for calls as a client that does
// not go through libatspi would make them (any arguments, any signature).
class RawBus {
public:
    // Connects to the bus at `address`; see ok().
    explicit RawBus(const std::string& address);
    ~RawBus();
    RawBus(const RawBus&) = delete;
    RawBus& operator=(const RawBus&) = delete;
    bool ok() const { return bus_ != nullptr; }

    // A reply, released on destruction: a method return, an error, or nothing in time.
    class Reply {
    public:
        explicit Reply(DBusMessage* message = nullptr) : m_(message) {}
        Reply(Reply&& other) noexcept : m_(std::exchange(other.m_, nullptr)) {}
        Reply& operator=(Reply&& other) noexcept {
            std::swap(m_, other.m_);
            return *this;
        }
        ~Reply();
        // Whether an answer came (a return or an error other than libdbus's own "no reply").
        bool answered() const;
        bool isError() const;
        DBusMessage* get() const { return m_; }
        // The reply's int32 arguments, in order, skipping everything else at the top level.
        std::vector<int> ints() const;
        // The first string argument; empty when there is none.
        std::string firstString() const;

    private:
        DBusMessage* m_;
    };

    // Calls `member` of `interface` on `path` at `name`, with the arguments `append` adds, and
    // waits for its reply at most `timeout`.
    Reply call(const std::string& name, const std::string& path, const char* interface, const char* member,
               const std::function<void(DBusMessage*)>& append, std::chrono::milliseconds timeout);
    DBusConnection* connection() const { return bus_; }

private:
    DBusConnection* bus_ = nullptr;
};

// The resident memory of process `pid` in KiB; -1 when it cannot be read.
long residentKiB(pid_t pid);

// Expects `row` to be a row of the launcher's list, of role `role`, for the project `name`: five
// children, an image and a label named `name`, then the focusable, enabled buttons "Generate",
// "Start" and "Delete" at indices 2 to 4, each with the one action "click" and a description that
// names the project.
void expectRow(const Object& row, const std::string& role, const std::string& name);

// Events of the given types ("object:state-changed:focused", "object:text-changed:insert", ...),
// recorded from construction on.
class Events {
public:
    struct Event {
        std::string type;
        std::string sourceRole;
        std::string sourceName;
        int detail1 = 0;
        int detail2 = 0;
        std::string text;  // any_data when it is a string
        Object child;      // any_data when it is an object (the child of children-changed)
    };
    explicit Events(const std::vector<std::string>& types);
    ~Events();
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    // Pumps until an event satisfies `match`; that event, or nullopt after `timeout`.
    std::optional<Event> waitFor(const std::function<bool(const Event&)>& match, std::chrono::milliseconds timeout);
    const std::vector<Event>& all() const { return events_; }
    void clear() { events_.clear(); }

private:
    static void received(AtspiEvent* event, void* self);
    AtspiEventListener* listener_ = nullptr;
    std::vector<std::string> types_;
    std::vector<Event> events_;
};

// A test suite with one accessibility stack and one AT-SPI client for the whole process
// (libatspi starts once): the stack is made, used here and the client started before the
// suite's first test, and all of it ended after its last.
class StackSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static Stack* stack;
};

}  // namespace access_test
