#include "session/dev_server_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace gdo::test {

namespace {

const std::string LISTENING = "gdo-devserver listening on 127.0.0.1:";

// The first complete line of `file`, waiting for it at most `timeout`.
std::string firstLine(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(file);
        if (std::getline(in, line) && !in.eof()) return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("gdo-devserver did not report its port; it said: " + line);
}

}  // namespace

DevServerProcess::DevServerProcess(const std::filesystem::path& root,
                                   std::optional<std::filesystem::path> loginRecord,
                                   const TestPki& pki)
    : caFile_(pki.caFile) {
    std::vector<std::string> arguments = {GDO_DEVSERVER,
                                          "--root",
                                          root.string(),
                                          "--port",
                                          "0",
                                          "--pki",
                                          pki.caFile.parent_path().string()};
    if (loginRecord) {
        arguments.push_back("--record-login-requests");
        arguments.push_back(loginRecord->string());
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const std::string out = (logs_ / "stdout").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start gdo-devserver");
    try {
        const std::string line = firstLine(out, std::chrono::seconds(10));
        if (!line.starts_with(LISTENING)) throw std::runtime_error("gdo-devserver said: " + line);
        port_ = std::stoi(line.substr(LISTENING.size()));
    } catch (...) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw;
    }
}

DevServerProcess::~DevServerProcess() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

Endpoints DevServerProcess::endpoints() const {
    const HostPort here{"127.0.0.1", port_};
    return Endpoints{here, here, here, here, net::TrustStore{caFile_.string()}};
}

}  // namespace gdo::test
