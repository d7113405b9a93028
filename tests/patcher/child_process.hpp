#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace gdo::test {

// A program run as a child process, its standard output readable line by line.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& command);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of its output without the line break; empty at its end.
    std::string readLine();
    // Everything it writes until it ends.
    std::string readRest();
    void kill(int signal);
    // The wait status of its end.
    int wait();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    bool waited_ = false;
    int status_ = 0;
};

}  // namespace gdo::test
