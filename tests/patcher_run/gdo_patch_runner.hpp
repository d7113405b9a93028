#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/dev_server.hpp"

namespace gdo::test {

struct PatchRun {
    int exitStatus = -1;
    std::string output;
    std::string errors;
};

// Runs the real gdo-patch against `server` in `workDir`, PATCHER_BASE set to `patcherBase`
// or unset when none.
PatchRun runGdoPatch(const DevServer& server, const std::filesystem::path& workDir,
                     const std::optional<std::string>& patcherBase);

}  // namespace gdo::test
