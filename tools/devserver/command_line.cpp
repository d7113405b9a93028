#include "command_line.hpp"

#include <charconv>
#include <stdexcept>

namespace gdo::devserver {
namespace {

int parsePort(const std::string& text) {
    int port = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
        throw std::invalid_argument("not a port: " + text);
    }
    return port;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine options;
    bool haveRoot = false;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        if (i + 1 >= arguments.size()) throw std::invalid_argument(name + " needs a value");
        const std::string& value = arguments[i + 1];
        if (name == "--root") {
            options.root = value;
            haveRoot = true;
        } else if (name == "--port") {
            options.port = parsePort(value);
        } else if (name == "--pki") {
            options.pkiDir = value;
        } else if (name == "--record-login-requests") {
            options.loginRecord = value;
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    if (!haveRoot) throw std::invalid_argument("--root is required");
    if (!std::filesystem::is_directory(options.root)) {
        throw std::invalid_argument("not a directory: " + options.root.string());
    }
    return options;
}

}  // namespace gdo::devserver
