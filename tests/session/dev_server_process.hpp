#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "launcher/endpoints.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"

namespace gdo::test {

// The project's dev server in a child process on a free loopback port, serving `root`.
// Ended with SIGTERM when destroyed.
class DevServerProcess {
public:
    explicit DevServerProcess(const std::filesystem::path& root,
                              std::optional<std::filesystem::path> loginRecord = std::nullopt,
                              const TestPki& pki = TestPki::shared());
    ~DevServerProcess();
    DevServerProcess(const DevServerProcess&) = delete;
    DevServerProcess& operator=(const DevServerProcess&) = delete;

    int port() const { return port_; }
    std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "https://" + authority() + path; }
    // Every host of the system on this server, trusting the server's CA.
    Endpoints endpoints() const;

private:
    TempDir logs_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path caFile_;
};

}  // namespace gdo::test
