#include "login/login_site.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "launcher/localizer.hpp"
#include "launcher/messagetypes.hpp"

extern char** environ;

namespace gdo::test {

namespace fs = std::filesystem;
using nlohmann::json;

std::string fileContent(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

AccountSite::AccountSite(const TestPki& pki) : caFile_(pki.caFile) {
    const fs::path pkiDir = pki.caFile.parent_path();
    const std::string out = (logs_ / "stdout").string();
    const std::string err = (logs_ / "stderr").string();
    const std::string record = (logs_ / "login-requests").string();
    std::vector<std::string> arguments = {GDO_DEVSERVER_PROGRAM,
                                          "--root",
                                          root_.path().string(),
                                          "--port",
                                          "0",
                                          "--pki",
                                          pkiDir.string(),
                                          "--record-login-requests",
                                          record};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start the dev server");

    const std::string prefix = "gdo-devserver listening on 127.0.0.1:";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string line = fileContent(out);
        if (line.starts_with(prefix) && line.ends_with('\n')) {
            port_ = std::stoi(line.substr(prefix.size()));
            put("content/patchmanifest.txt", "{}");
            put("api/mirrors", json::array({"https://" + authority() + "/patches/"}).dump());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the dev server did not start: " + fileContent(err));
}

AccountSite::~AccountSite() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

void AccountSite::put(const std::string& path, const std::string& content) {
    const fs::path file = root_ / path;
    fs::create_directories(file.parent_path());
    // Written aside and renamed, so the server never reads half a file.
    const fs::path partial = file.string() + ".partial";
    std::ofstream(partial, std::ios::binary | std::ios::trunc) << content;
    fs::rename(partial, file);
}

void AccountSite::remove(const std::string& path) {
    fs::remove(root_ / path);
}

void AccountSite::clearFaults() {
    remove("faults.json");
}

std::string AccountSite::loginRequests() const {
    return fileContent(logs_ / "login-requests");
}

Endpoints AccountSite::endpoints(const fs::path& caFile) const {
    Endpoints endpoints;
    const HostPort here{"127.0.0.1", port_};
    endpoints.website = endpoints.content = endpoints.download = endpoints.status = here;
    endpoints.trust.extraCaFile = caFile.string();
    return endpoints;
}

LoginRun::LoginRun(AccountSite& site, Options options) {
    if (options.engine) {
        fs::copy_file(GDO_ENGINE_PROGRAM, workDir_ / "GDOEngine");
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
