#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/game_process.hpp"

extern char** environ;

namespace gdo::platform {
namespace {

constexpr const char* ENGINE_FILE = "GDOEngine";
constexpr const char* ENGINE_COMMAND = "./GDOEngine";

[[noreturn]] void fail(const std::string& what, int error) {
    throw GameStartError(what + ": " + std::strerror(error));
}

void addOwnerExecuteBit() {
    struct stat status {};
    if (::stat(ENGINE_FILE, &status) != 0) fail("cannot read the mode of GDOEngine", errno);
    if ((status.st_mode & S_IXUSR) != 0) return;
    if (::chmod(ENGINE_FILE, (status.st_mode & 07777) | S_IXUSR) != 0) {
        fail("cannot make GDOEngine executable", errno);
    }
}

}  // namespace

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    // The environment holds C strings: a NUL would silently cut the value the game gets.
    if (value.find('\0') != std::string::npos) {
        throw GameStartError("cannot set " + name + ": the value holds a NUL character");
    }
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) fail("cannot set " + name, errno);
}

struct GameProcess::Handle {
    pid_t pid = -1;
    std::optional<int> exitStatus;
};

GameProcess::GameProcess(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
GameProcess::GameProcess(GameProcess&&) noexcept = default;
GameProcess::~GameProcess() = default;

GameProcess GameProcess::start() {
    addOwnerExecuteBit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The engine inherits the environment and the working directory, not our open files.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    auto handle = std::make_unique<Handle>();
    char* argv[] = {const_cast<char*>(ENGINE_COMMAND), nullptr};
    const int failed =
        ::posix_spawn(&handle->pid, ENGINE_COMMAND, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) fail("cannot start GDOEngine", failed);
    return GameProcess(std::move(handle));
}

std::optional<int> GameProcess::poll() {
    if (handle_->exitStatus) return handle_->exitStatus;
    int status = 0;
    pid_t ended = 0;
    do {
        ended = ::waitpid(handle_->pid, &status, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    if (ended < 0) fail("cannot watch GDOEngine", errno);
    if (ended == 0) return std::nullopt;
    if (WIFEXITED(status)) {
        handle_->exitStatus = WEXITSTATUS(status);
    } else {
        handle_->exitStatus = 128 + WTERMSIG(status);
    }
    return handle_->exitStatus;
}

}  // namespace gdo::platform
