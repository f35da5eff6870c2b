// The AT-SPI client of the accessibility tests, as a screen reader is one: libatspi in this
// process on the stack's buses (the application of a process id, its tree, states, actions, text,
// and the events it sends), and a raw D-Bus connection for calls libatspi would not make.
#pragma once

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace access_test {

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

}  // namespace access_test
