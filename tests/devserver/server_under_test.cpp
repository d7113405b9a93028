#include "devserver/server_under_test.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace gdo::test {
namespace {

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ServerUnderTest::ServerUnderTest(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {GDO_DEVSERVER};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const std::string out = (logs_ / "stdout").string();
    const std::string err = (logs_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start gdo-devserver");
}

ServerUnderTest::~ServerUnderTest() {
    if (pid_ > 0) stop(SIGTERM);
}

int ServerUnderTest::waitForPort() {
    static const std::string LISTENING = "gdo-devserver listening on 127.0.0.1:";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string out = standardOutput();
        if (const auto end = out.find('\n'); end != std::string::npos) {
            if (!out.starts_with(LISTENING)) throw std::runtime_error("gdo-devserver said: " + out);
            return std::stoi(out.substr(LISTENING.size(), end - LISTENING.size()));
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("gdo-devserver ended: " + standardError());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("gdo-devserver did not report its port");
}

int ServerUnderTest::stop(int signal) {
    ::kill(pid_, signal);
    return waitForEnd();
}

int ServerUnderTest::waitForEnd() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

std::string ServerUnderTest::standardOutput() const {
    return contents(logs_ / "stdout");
}
std::string ServerUnderTest::standardError() const {
    return contents(logs_ / "stderr");
}

}  // namespace gdo::test
