#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "config/endpoints.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"

namespace gdo::test {

// The project's dev server (gdo-devserver) in a child process on a free loopback port, serving
// a fresh root with the certificate of `pki` and recording every login request it receives.
// Ended with SIGTERM when destroyed.
class DevServer {
public:
    explicit DevServer(const TestPki& pki = TestPki::shared());
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    int port() const { return port_; }
    std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(std::string_view target) const;
    const std::filesystem::path& root() const { return root_.path(); }
    const std::filesystem::path& caFile() const { return caFile_; }
    // Every host of the system on this server, trusting `caFile` (by default the server's CA).
    Endpoints endpoints(const std::filesystem::path& caFile) const;
    Endpoints endpoints() const { return endpoints(caFile_); }

    // Writes `content` at `path` under the root, making its directories. The file is written
    // aside and renamed, so the server never reads half of it. In a build that checks releases,
    // the manifest gets its signature document beside it, as release 1.
    void put(const std::string& path, std::string_view content) const;
    void putJson(const std::string& path, const nlohmann::json& document) const {
        put(path, document.dump());
    }
    void remove(const std::string& path) const;
    // The server's own documents: the accounts it knows, the faults it plays by request path.
    void setAccounts(const nlohmann::json& accounts) const { putJson("accounts.json", accounts); }
    void setFaults(const nlohmann::json& faults) const { putJson("faults.json", faults); }
    void clearFaults() const { remove("faults.json"); }

    std::filesystem::path loginRecord() const { return records_ / "logins"; }
    // Every login request received so far, byte for byte.
    std::string loginRequests() const;

    // The port of the line "gdo-devserver listening on 127.0.0.1:PORT" that `server` writes
    // first; throws when it ends or says anything else first.
    static int waitForPort(ChildProcess& server);

private:
    TempDir root_;
    TempDir records_;
    std::filesystem::path caFile_;
    ChildProcess process_;
    int port_;
};

}  // namespace gdo::test
