#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "launcher/endpoints.hpp"
#include "support/launcher_harness.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"

namespace gdo::test {

// The project's dev server in a child process on a free loopback port, serving a fresh root and
// recording every login request it receives.
class AccountSite {
public:
    explicit AccountSite(const TestPki& pki = TestPki::shared());
    ~AccountSite();  // SIGTERM, then waits
    AccountSite(const AccountSite&) = delete;
    AccountSite& operator=(const AccountSite&) = delete;

    int port() const { return port_; }
    std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }

    void put(const std::string& path, const std::string& content);
    void putJson(const std::string& path, const nlohmann::json& document) {
        put(path, document.dump());
    }
    void remove(const std::string& path);
    void setAccounts(const nlohmann::json& accounts) { putJson("accounts.json", accounts); }
    void setFaults(const nlohmann::json& faults) { putJson("faults.json", faults); }
    void clearFaults();

    // Every login request received so far, byte for byte.
    std::string loginRequests() const;
    // Every host on this server, trusting `caFile` (by default the CA of the server's PKI).
    Endpoints endpoints(const std::filesystem::path& caFile) const;
    Endpoints endpoints() const { return endpoints(caFile_); }

private:
    TempDir root_;
    TempDir logs_;
    std::filesystem::path caFile_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A launcher process run against an AccountSite, the test playing the window. Its working
// directory holds the stand-in GDOEngine; the site serves an empty patch manifest so that the
// Patch stage passes at once.
class LoginRun {
public:
    struct Options {
        std::optional<std::string> version = std::nullopt;
        std::map<std::string, std::string> environment = {};  // for the launcher and the engine
        std::chrono::milliseconds loginTimeout{std::chrono::seconds(60)};
        std::optional<Endpoints> endpoints = std::nullopt;  // the site's own when none
        bool engine = true;
    };

    LoginRun(AccountSite& site, Options options);
    explicit LoginRun(AccountSite& site);

    LauncherHarness& launcher() { return *launcher_; }
    const std::filesystem::path& workDir() const { return workDir_.path(); }

    // Takes the messages of start-up and the Patch stage, up to the launcher's wait for
    // credentials: through the empty status that clears the line, or without it when the Patch
    // stage could not run and left its failure text standing.
    void reachCredentials();
    void sendCredentials(const std::string& user, const std::string& password);

    nlohmann::json next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Takes the next message and checks it.
    void expect(const nlohmann::json& message, const std::string& context = "");
    void expectQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(400));

    // The launcher's open TCP connections to `port`, by socket inode.
    std::set<std::string> connectionsTo(int port) const;
    // The lines the launcher wrote to standard output that begin with "Error: ".
    std::vector<std::string> errorLines() const;
    // Standard output, standard error and crash.txt, together.
    std::string everythingWritten() const;
    std::string crashReport() const;
    // The engine's record of each start, one JSON object each.
    std::vector<nlohmann::json> engineStarts() const;

private:
    TempDir workDir_;
    std::unique_ptr<LauncherHarness> launcher_;
};

std::string fileContent(const std::filesystem::path& file);

}  // namespace gdo::test
