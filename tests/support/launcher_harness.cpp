#include "support/launcher_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/launcher_child_args.hpp"

extern char** environ;

namespace gdo::test {
namespace {

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void keepAcrossExec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) & ~FD_CLOEXEC); }

}  // namespace

LauncherHarness::LauncherHarness(Options options)
    : guiToLauncher_(channel::MessageQueue::create()),
      launcherToGui_(channel::MessageQueue::create()) {
    const int inputFd = guiToLauncher_.receiver->socket();
    const int outputFd = launcherToGui_.sender->socket();
    keepAcrossExec(inputFd);
    keepAcrossExec(outputFd);

    std::vector<std::string> arguments = {GDO_LAUNCHER_UNDER_TEST,
                                          std::to_string(inputFd),
                                          std::to_string(outputFd),
                                          encodeChildArguments(options.endpoints, options.version)};
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const auto equals = variable.find('=');
        environment[variable.substr(0, equals)] = variable.substr(equals + 1);
    }
    environment.erase("PATCHER_BASE");
    if (options.patcherBase) environment["PATCHER_BASE"] = *options.patcherBase;
    for (const auto& [name, value] : options.environment) environment[name] = value;
    std::vector<std::string> flatEnvironment;
    for (const auto& [name, value] : environment) flatEnvironment.push_back(name + "=" + value);

    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : flatEnvironment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (logs_ / "stdout").string();
    const std::string err = (logs_ / "stderr").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string workDir = options.workDir.empty() ? std::filesystem::current_path().string()
                                                        : options.workDir.string();
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + arguments[0]);

    // The child holds its own copies of its two ends now.
    guiToLauncher_.receiver.reset();
    launcherToGui_.sender.reset();
}

LauncherHarness::~LauncherHarness() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        waitForExit(5s);
    }
}

channel::Message LauncherHarness::nextMessage(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto message = launcherToGui_.receiver->tryTake()) return *message;
        pollfd entry{launcherToGui_.receiver->socket(), POLLIN, 0};
        ::poll(&entry, 1, 20);
    }
    throw std::runtime_error("no message from the launcher within " +
                             std::to_string(timeout.count()) + " ms; its output:\n" +
                             standardOutput() + "\nits errors:\n" + standardError());
}

bool LauncherHarness::noMessageWithin(std::chrono::milliseconds quiet) {
    try {
        const channel::Message message = nextMessage(quiet);
        throw std::runtime_error("unexpected message " + message.dump());
    } catch (const std::runtime_error& failure) {
        if (std::string(failure.what()).starts_with("unexpected")) throw;
        return true;
    }
}

void LauncherHarness::send(const channel::Message& message) {
    guiToLauncher_.sender->put(message, std::chrono::milliseconds(1000));
}

std::optional<int> LauncherHarness::waitForExit(std::chrono::milliseconds timeout) {
    if (exitStatus_) return exitStatus_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitStatus_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

bool LauncherHarness::running() { return !waitForExit(0ms).has_value(); }

std::string LauncherHarness::standardOutput() const { return readFile(logs_ / "stdout"); }
std::string LauncherHarness::standardError() const { return readFile(logs_ / "stderr"); }

}  // namespace gdo::test
