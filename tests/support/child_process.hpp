#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace gdo::test {

// A program run as a child process, its standard output and error written to files of its own.
// Killed with SIGKILL when destroyed while it still runs.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> command;  // the program's path, then its arguments
        // Changes to this process's environment: a value sets the variable, none removes it.
        std::map<std::string, std::optional<std::string>> environment = {};
        std::filesystem::path workDir = {};  // empty: this process's own
    };

    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Sends `signal` unless the process has already been waited for.
    void kill(int signal);
    // Waits for the end of the process: its raw wait status.
    int wait();
    // Its raw wait status once it ends within `timeout`; none while it still runs.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);
    bool running();
    // The exit code of a raw wait status, or 128 and the signal that ended the process.
    static int exitCode(int waitStatus);

    // What the process wrote so far.
    std::string standardOutput() const;
    std::string standardError() const;
    // The first line of standard output without its line break, once complete; none when the
    // process ends without one or `timeout` passes first.
    std::optional<std::string> firstLine(std::chrono::milliseconds timeout);

private:
    TempDir logs_;
    pid_t pid_ = -1;
    std::optional<int> waitStatus_;
};

}  // namespace gdo::test
