#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "support/file_content.hpp"

extern char** environ;

namespace gdo::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> environmentWith(
    const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (!changes.contains(variable.substr(0, variable.find('=')))) {
            environment.push_back(variable);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) environment.push_back(name + "=" + *value);
    }
    return environment;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
    std::vector<std::string> command = options.command;
    std::vector<std::string> environment = environmentWith(options.environment);
    const std::vector<char*> argv = pointersTo(command);
    const std::vector<char*> envp = pointersTo(environment);
    const std::string out = (logs_ / "stdout").string();
    const std::string err = (logs_ / "stderr").string();
    const std::string workDir = options.workDir.string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + command.front());
}

ChildProcess::~ChildProcess() {
    if (waitStatus_) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void ChildProcess::kill(int signal) {
    if (!waitStatus_) ::kill(pid_, signal);
}

int ChildProcess::wait() {
    while (!waitStatus_) {
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_) {
            waitStatus_ = status;
        } else if (errno != EINTR) {
            throw std::runtime_error("cannot wait for process " + std::to_string(pid_));
        }
    }
    return *waitStatus_;
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!waitStatus_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            waitStatus_ = status;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(5ms);
        }
    }
    return waitStatus_;
}

bool ChildProcess::running() {
    return !waitFor(0ms).has_value();
}

int ChildProcess::exitCode(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

std::string ChildProcess::standardOutput() const {
    return fileContent(logs_ / "stdout");
}
std::string ChildProcess::standardError() const {
    return fileContent(logs_ / "stderr");
}

std::optional<std::string> ChildProcess::firstLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Whether it ended is asked before reading, so that a line written just before the end
        // is still found.
        const bool ended = !running();
        const std::string out = standardOutput();
        if (const auto end = out.find('\n'); end != std::string::npos) return out.substr(0, end);
        if (ended || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

}  // namespace gdo::test
