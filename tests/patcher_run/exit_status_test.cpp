// gdo-patch's exit status tells whether every file this platform needs ended at its manifest
// hash, and one line says how many did not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "patcher_run/gdo_patch_runner.hpp"
#include "session/site.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

constexpr const char* COUNT_LINE_START = "gdo-patch: ";
constexpr const char* COUNT_LINE_END = " at its manifest hash\n";

const std::map<std::string, std::string> GAME = {
    {"a.dat", "a"}, {"b.dat", "b"}, {"c.dat", "c"}, {"d.dat", "d"}, {"win.dat", "windows only"}};

struct StatusCase {
    const char* what;
    // Edits the published manifest; the mirror list names one mirror, and c.dat is outdated.
    std::function<void(nlohmann::json& manifest)> edit;
    int exitStatus;
    std::string countLine;  // empty: none
};

TEST(ExitStatus, CountsTheNeededFilesNotAtTheirHash) {
    const StatusCase cases[] = {
        {"every needed file brought up to date", [](nlohmann::json&) {}, 0, ""},
        {"the only mirror removed at the first file",
         [](nlohmann::json& manifest) { manifest["a.dat"]["compHash"] = std::string(40, '0'); }, 3,
         "gdo-patch: 4 needed files are not at their manifest hash\n"},
        {"one file no mirror has",
         [](nlohmann::json& manifest) { manifest["d.dat"]["dl"] = "missing.bz2"; }, 3,
         "gdo-patch: 1 needed file is not at its manifest hash\n"},
        {"a patch no mirror has removes the only mirror",
         [](nlohmann::json& manifest) {
             manifest["c.dat"]["patches"][sha1Hex("outdated")] = {
                 {"filename", "none.patch"}, {"patchHash", "x"}, {"compPatchHash", "x"}};
         },
         3, "gdo-patch: 2 needed files are not at their manifest hash\n"},
        {"an error ends the run: that file and the later ones count",
         [](nlohmann::json& manifest) { manifest["b.dat"].erase("hash"); }, 2,
         "gdo-patch: 3 needed files are not at their manifest hash\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Site site;
        site.putPrimaryMirrors({site.server().url("/patches/")});
        nlohmann::json manifest = site.publish(GAME);
        manifest["win.dat"]["only"] = {"win32"};  // never counted here
        c.edit(manifest);
        site.putManifest(manifest);
        TempDir install;
        std::ofstream(install / "c.dat") << "outdated";

        const PatchRun run = runGdoPatch(site.server(), install.path(), install.path().string());

        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output << run.errors;
        if (c.countLine.empty()) {
            EXPECT_EQ(run.errors.find(COUNT_LINE_END), std::string::npos) << run.errors;
        } else {
            EXPECT_TRUE(run.errors.ends_with(c.countLine)) << run.errors;
        }
        EXPECT_EQ(run.output.find(COUNT_LINE_START), std::string::npos)
            << "the count is no line of the run's log";
    }
}

TEST(ExitStatus, WrongCommandLineIs64) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--bogus", "x"}, {"--server"}, {"--server", "host:port"}}) {
        std::vector<std::string> command = {GDO_PATCH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ChildProcess patch({.command = command});
        EXPECT_EQ(ChildProcess::exitCode(patch.wait()), 64) << arguments.front();
        EXPECT_TRUE(patch.standardOutput().empty());
    }
}

}  // namespace
}  // namespace gdo::test
