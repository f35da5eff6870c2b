// The private accessibility stack of the accessibility tests: a session bus of our own,
// at-spi-bus-launcher (and the accessibility bus it starts) and at-spi2-registryd, all in a
// temporary XDG_RUNTIME_DIR (so no socket lands in ~/.cache), in process groups of their own that
// are ended on destruction, or on demand, as when the desktop's accessibility goes away. Nothing
// is shared with the user's session.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace access_test {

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

}  // namespace access_test
