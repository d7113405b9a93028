#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gdo::devserver {

constexpr int DEFAULT_PORT = 47443;

struct CommandLine {
    std::filesystem::path root;
    int port = DEFAULT_PORT;
    std::filesystem::path pkiDir = GDO_DEFAULT_PKI_DIR;
    std::optional<std::filesystem::path> loginRecord;
};

constexpr const char* USAGE =
    "usage: gdo-devserver --root DIR [--port N] [--pki DIR] [--record-login-requests FILE]\n"
    "       gdo-devserver --help | --version\n";

// The options of `arguments` (without the program name); throws std::invalid_argument with the
// reason when they are wrong.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

}  // namespace gdo::devserver
