#include "login/login_site.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"
#include "support/file_content.hpp"

namespace gdo::test {

namespace fs = std::filesystem;
using nlohmann::json;

AccountSite::AccountSite(const TestPki& pki) : DevServer(pki) {
    put("content/patchmanifest.txt", "{}");
    putJson("api/mirrors", json::array({url("/patches/")}));
}

LoginRun::LoginRun(AccountSite& site, Options options) {
    if (options.engine) {
        fs::copy_file(GDO_ENGINE, workDir_ / "GDOEngine");
    }
    Endpoints endpoints = options.endpoints.value_or(site.endpoints());
    endpoints.loginTimeout = options.loginTimeout;
    launcher_ = std::make_unique<LauncherHarness>(
        LauncherHarness::Options{endpoints, options.version, workDir_.path(), options.environment,
                                 workDir_.path().string()});
}

LoginRun::LoginRun(AccountSite& site) : LoginRun(site, Options{}) {}

void LoginRun::reachCredentials() {
    using namespace messagetypes;
    bool patchFailed = false;
    while (true) {
        const json message = next();
        if (message == json::array({LAUNCHER_PROGRESS, -1})) break;
        ASSERT_TRUE(message.is_array() && message.at(0) == LAUNCHER_STATUS)
            << "unexpected before the wait for credentials: " << message.dump();
        patchFailed = message.at(1) == localizer::GUI_UpdateCheckFailed;
    }
    if (!patchFailed) {
        expect(json::array({LAUNCHER_STATUS, ""}),
               "the wait for credentials clears the status line");
    }
}

void LoginRun::sendCredentials(const std::string& user, const std::string& password) {
    launcher_->send(json::array({user, password}));
}

json LoginRun::next(std::chrono::milliseconds timeout) {
    return launcher_->nextMessage(timeout);
}

void LoginRun::expect(const json& message, const std::string& context) {
    const json taken = next();
    EXPECT_EQ(taken, message) << context;
}

void LoginRun::expectQuiet(std::chrono::milliseconds quiet) {
    EXPECT_NO_THROW(launcher_->noMessageWithin(quiet));
}

std::set<std::string> LoginRun::connectionsTo(int port) const {
    std::set<std::string> ownSockets;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(launcher_->pid()) + "/fd")) {
        std::error_code ignored;
        const std::string target = fs::read_symlink(entry.path(), ignored).string();
        if (target.starts_with("socket:[")) ownSockets.insert(target.substr(8, target.size() - 9));
    }
    std::set<std::string> connections;
    std::istringstream table(fileContent("/proc/net/tcp"));
    std::string line;
    std::getline(table, line);  // heading
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", static_cast<unsigned>(port));
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        if (remote.ends_with(std::string(":") + portHex) && ownSockets.contains(inode)) {
            connections.insert(inode);
        }
    }
    return connections;
}

std::vector<std::string> LoginRun::errorLines() const {
    std::vector<std::string> lines;
    std::istringstream out(launcher_->standardOutput());
    std::string line;
    while (std::getline(out, line)) {
        if (line.starts_with("Error: ")) lines.push_back(line);
    }
    return lines;
}

std::string LoginRun::crashReport() const {
    return fileContent(workDir_ / "crash.txt");
}

std::string LoginRun::everythingWritten() const {
    return launcher_->standardOutput() + launcher_->standardError() + crashReport();
}

std::vector<json> LoginRun::engineStarts() const {
    std::vector<json> starts;
    std::istringstream record(fileContent(workDir_ / "engine-record.jsonl"));
    std::string line;
    while (std::getline(record, line)) starts.push_back(json::parse(line));
    return starts;
}

}  // namespace gdo::test
