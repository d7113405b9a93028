#include "patcher_run/gdo_patch_runner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "session/site.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"

extern char** environ;

namespace gdo::test {

PatchRun runGdoPatch(const DevServerProcess& server, const std::filesystem::path& workDir,
                     const std::optional<std::string>& patcherBase) {
    std::vector<std::string> arguments = {GDO_PATCH, "--server", server.authority(), "--ca",
                                          TestPki::shared().caFile.string()};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "PATCHER_BASE=", 13) != 0) environment.emplace_back(*entry);
    }
    if (patcherBase) environment.push_back("PATCHER_BASE=" + *patcherBase);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    TempDir logs;
    const std::string out = (logs / "stdout").string();
    const std::string err = (logs / "stderr").string();
    const std::string dir = workDir.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start gdo-patch");
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), readFile(out),
            readFile(err)};
}

}  // namespace gdo::test
