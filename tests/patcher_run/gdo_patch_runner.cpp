#include "patcher_run/gdo_patch_runner.hpp"

#include "support/child_process.hpp"

namespace gdo::test {

PatchRun runGdoPatch(const DevServer& server, const std::filesystem::path& workDir,
                     const std::optional<std::string>& patcherBase) {
    ChildProcess patch(
        {.command = {GDO_PATCH, "--server", server.authority(), "--ca", server.caFile().string()},
         .environment = {{"PATCHER_BASE", patcherBase}},
         .workDir = workDir});
    const int status = patch.wait();
    return {ChildProcess::exitCode(status), patch.standardOutput(), patch.standardError()};
}

}  // namespace gdo::test
