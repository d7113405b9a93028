#include "release_command_line.hpp"

#include <algorithm>
#include <charconv>

namespace gdo::release {
namespace {

const std::vector<std::string> PLATFORMS = {"win32", "linux2", "darwin"};

std::vector<std::string> platformsOf(const std::string& list, const std::string& option) {
    std::vector<std::string> platforms;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        const std::string platform = list.substr(start, comma - start);
        if (std::find(PLATFORMS.begin(), PLATFORMS.end(), platform) == PLATFORMS.end()) {
            throw UsageError("unknown platform \"" + platform + "\" in --only " + option +
                             " (known: win32, linux2, darwin)");
        }
        platforms.push_back(platform);
        if (comma == std::string::npos) return platforms;
        start = comma + 1;
    }
}

std::size_t jobCount(const std::string& text) {
    std::size_t jobs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || jobs == 0) {
        throw UsageError("--jobs needs a whole number of at least 1, not \"" + text + "\"");
    }
    return jobs;
}

MakeManifest manifestCommand(const std::vector<std::string>& arguments) {
    MakeManifest command;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (i + 1 >= arguments.size()) throw UsageError(option + " needs a value");
        const std::string& value = arguments[++i];
        if (option == "--release") {
            command.releaseDirectory = value;
        } else if (option == "--old") {
            command.oldDirectories.push_back(value);
        } else if (option == "--out") {
            command.outFile = value;
        } else if (option == "--jobs") {
            command.jobs = jobCount(value);
        } else if (option == "--only") {
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) {
                throw UsageError("--only needs NAME=PLATFORM[,PLATFORM], not \"" + value + "\"");
            }
            command.only[value.substr(0, equals)] = platformsOf(value.substr(equals + 1), value);
        } else if (!command.signing.take(option, value)) {
            throw UsageError("unknown option " + option);
        }
    }
    if (command.releaseDirectory.empty()) throw UsageError("manifest needs --release DIR");
    if (command.outFile.empty()) throw UsageError("manifest needs --out FILE");
    command.signing.requireComplete();
    return command;
}

MakeKeys keygenCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() != 3 || arguments[1] != "--out")
        throw UsageError("keygen needs --out DIR");
    return MakeKeys{arguments[2]};
}

}  // namespace

const char* const USAGE =
    "usage: gdo-release bsdiff OLD NEW PATCH\n"
    "       gdo-release bspatch OLD NEW PATCH\n"
    "       gdo-release manifest --release DIR [--old DIR]... [--only "
    "NAME=PLATFORM[,PLATFORM]]...\n"
    "                            [--jobs N] --out FILE\n"
    "                            [--sign KEY --release-number N [--expires DAYS]]\n"
    "       gdo-release keygen --out DIR\n"
    "       gdo-release --help | --version\n";

Command parseCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw UsageError("no command given");
    const std::string& command = arguments.front();
    if (command == "bsdiff" || command == "bspatch") {
        if (arguments.size() != 4) throw UsageError(command + " needs OLD NEW PATCH");
        if (command == "bsdiff") return MakePatch{arguments[1], arguments[2], arguments[3]};
        return ApplyPatch{arguments[1], arguments[2], arguments[3]};
    }
    if (command == "manifest") return manifestCommand(arguments);
    if (command == "keygen") return keygenCommand(arguments);
    throw UsageError("unknown command " + command);
}

}  // namespace gdo::release
