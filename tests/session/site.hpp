#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "support/dev_server.hpp"
#include "support/file_content.hpp"

namespace gdo::test {

// What the game's servers publish, as files under the dev server's root.
class Site {
public:
    DevServer& server() { return server_; }
    const std::filesystem::path& root() const { return server_.root(); }

    // Writes `content` at `path` under the root, making its directories.
    void put(const std::string& path, const std::string& content) { server_.put(path, content); }
    void putJson(const std::string& path, const nlohmann::json& document) {
        server_.putJson(path, document);
    }
    // Serves `faults` (request path to fault) from now on.
    void setFaults(const nlohmann::json& faults) { server_.setFaults(faults); }

    // Publishes each file compressed under `mirrorDir` and returns the manifest entries for
    // them, without patches.
    nlohmann::json publish(const std::map<std::string, std::string>& files,
                           const std::string& mirrorDir = "patches");
    void putManifest(const nlohmann::json& manifest) {
        putJson("content/patchmanifest.txt", manifest);
    }
    void putPrimaryMirrors(const nlohmann::json& list) { putJson("api/mirrors", list); }
    void putBackupMirrors(const nlohmann::json& list) { putJson("mirrors.txt", list); }

private:
    DevServer server_;
};

// The SHA-1 of `bytes` in lowercase hexadecimal, computed independently of the code under test.
std::string sha1Hex(const std::string& bytes);

}  // namespace gdo::test
