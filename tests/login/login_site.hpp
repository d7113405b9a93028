#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "config/endpoints.hpp"
#include "support/dev_server.hpp"
#include "support/file_content.hpp"
#include "support/launcher_harness.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"

namespace gdo::test {

// The dev server as the launcher's sessions meet it: it serves an empty patch manifest and
// names itself the only mirror, so that the Patch stage passes at once.
class AccountSite : public DevServer {
public:
    explicit AccountSite(const TestPki& pki = TestPki::shared());
};

// A launcher process run against an AccountSite, the test playing the window. Its working
// directory holds the stand-in GDOEngine.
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

}  // namespace gdo::test
