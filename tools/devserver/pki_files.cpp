#include "pki_files.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace gdo::devserver {
namespace {

bool present(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) &&
           std::filesystem::file_size(file, error) > 0;
}

}  // namespace

void ensurePki(const std::filesystem::path& dir) {
    if (present(dir / "server.pem") && present(dir / "server.key")) return;
    std::vector<std::string> arguments = {GDO_MAKE_PKI_SCRIPT, dir.string(), "127.0.0.1",
                                          "localhost"};
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error(std::string("cannot run ") + GDO_MAKE_PKI_SCRIPT);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("cannot make the certificates in " + dir.string());
    }
}

}  // namespace gdo::devserver
