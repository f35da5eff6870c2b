// Child processes of the accessibility tests: a program with its standard input and output on
// pipes, programs in process groups of their own, and a process's resident memory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace access_test {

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

// Starts `argv` in a process group of its own with `env` added to (or, for empty values, removed
// from) this process's environment, its output to `log` (or nowhere); `printFd` (when >= 0) stays
// open in the child as descriptor 3. The group ends with its parent's death.
pid_t spawnGroup(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::filesystem::path& log, int printFd = -1);

// Ends the process group that `leader` leads, and reaps the leader; sets `leader` to -1.
void endGroup(pid_t& leader);

// The resident memory of process `pid` in KiB; -1 when it cannot be read.
long residentKiB(pid_t pid);

}  // namespace access_test
