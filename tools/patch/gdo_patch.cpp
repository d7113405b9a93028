// gdo-patch: runs the patcher's initialisation and one patch run, logging as the launcher
// does. Install base: PATCHER_BASE, or the working directory.
//
//   gdo-patch [--server HOST:PORT] [--ca FILE]
//   gdo-patch --help | --version
//
// By default it talks to the built-in hosts. --server sends every request (mirror lists,
// manifest, default mirror) to one other host instead, a staging or local mirror for one;
// --ca trusts one more certificate authority beside the system's. Certificates are always
// checked.
//
// Exit status: 0 when every file this platform needs is at its manifest hash, 1 when the
// initialisation failed (a signed release refused among them), 2 when an error ended the run,
// 3 when the run went through but some needed files are not at their hash (no mirror could
// supply them), 64 for a wrong command line. After 2 and 3 one line says how many needed files
// are not at their hash.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "common/crash_report.hpp"
#include "config/settings.hpp"
#include "patcher/patcher.hpp"
#include "platform/platform.hpp"
#include "tool_options/standard_options.hpp"

namespace {

constexpr int EXIT_INIT_FAILED = 1;
constexpr int EXIT_RUN_FAILED = 2;

const gdo::tools::ToolDescription TOOL = {"gdo-patch",
                                          "usage: gdo-patch [--server HOST:PORT] [--ca FILE]\n"
                                          "       gdo-patch --help | --version\n"};
constexpr int EXIT_FILES_OUTDATED = 3;

void report(const char* stage) {
    const gdo::Failure failure = gdo::describeFailure(std::current_exception());
    std::cerr << "gdo-patch: " << stage << ": " << failure.typeName << ": " << failure.message
              << std::endl;
}

// Says how many needed files the run left short of their manifest hash; true when any.
bool reportOutdated(const gdo::Patcher& patcher) {
    const std::size_t outdated = patcher.outdatedFiles();
    if (outdated == 0) return false;
    std::cerr << "gdo-patch: " << outdated
              << (outdated == 1 ? " needed file is not at its manifest hash"
                                : " needed files are not at their manifest hash")
              << std::endl;
    return true;
}

// The endpoints the command line asks for, or none when it is not understood.
std::optional<gdo::Endpoints> endpointsFrom(int argc, char** argv) {
    gdo::Endpoints endpoints = gdo::settings::builtInEndpoints();
    for (int index = 1; index < argc; index += 2) {
        const std::string option = argv[index];
        if (index + 1 >= argc) return std::nullopt;
        const std::string value = argv[index + 1];
        if (option == "--server") {
            const gdo::HostPort server = gdo::HostPort::parse(value);
            endpoints.website = endpoints.content = endpoints.download = server;
        } else if (option == "--ca") {
            endpoints.trust.extraCaFile = value;
        } else {
            return std::nullopt;
        }
    }
    return endpoints;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = gdo::tools::answerStandardOption(argc, argv, TOOL)) return *answered;
    // The manifest is read in pieces on several threads, and the run ends soon after.
    gdo::platform::growHeapsInLargeSteps();
    std::optional<gdo::Endpoints> endpoints;
    try {
        endpoints = endpointsFrom(argc, argv);
    } catch (const std::exception&) {  // a port that is not a number
    }
    if (!endpoints) return gdo::tools::usageError(TOOL);
    std::optional<gdo::Patcher> patcher;
    try {
        patcher.emplace(gdo::PatchSources::of(*endpoints));
    } catch (...) {
        report("initialisation failed");
        return EXIT_INIT_FAILED;
    }
    bool ended = false;
    try {
        patcher->Patch();
    } catch (...) {
        report("patch run ended");
        ended = true;
    }
    const bool outdated = reportOutdated(*patcher);
    const int status = ended ? EXIT_RUN_FAILED : outdated ? EXIT_FILES_OUTDATED : 0;
    // The process ends without taking the manifest apart node by node: the system takes its
    // memory back at once, where freeing many thousand entries one by one takes about as long
    // as checking as many installed files. The install's lock ends with the process.
    std::cout.flush();
    std::exit(status);
}
