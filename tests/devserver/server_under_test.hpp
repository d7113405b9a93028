#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace gdo::test {

// The gdo-devserver executable in a child process, started with `arguments`, its standard
// output and error captured. Ended with SIGTERM when destroyed.
class ServerUnderTest {
public:
    explicit ServerUnderTest(const std::vector<std::string>& arguments);
    ~ServerUnderTest();
    ServerUnderTest(const ServerUnderTest&) = delete;
    ServerUnderTest& operator=(const ServerUnderTest&) = delete;

    // The port of the line "gdo-devserver listening on 127.0.0.1:PORT"; throws when the server
    // ends or says anything else first.
    int waitForPort();
    // Sends `signal` and returns the raw wait status.
    int stop(int signal);
    // Waits for the server to end by itself and returns the raw wait status.
    int waitForEnd();

    std::string standardOutput() const;
    std::string standardError() const;

private:
    TempDir logs_;
    pid_t pid_ = -1;
};

}  // namespace gdo::test
