// How gdo-patch takes up manifest members: order, counting, platforms, fields of the wrong
// type, and the errors that end a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "patcher_run/gdo_patch_runner.hpp"
#include "session/site.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

const std::string PREAMBLE =
    "Obtaining available mirrors...\nObtained 1 mirrors from remote server.\n";

struct EntryCase {
    const char* name;
    // Applied to the published entry of "pack/item.bin" (content "item").
    std::function<void(nlohmann::json& entry)> edit;
    int exitStatus;
    bool installed;             // whether pack/item.bin ends up with its content
    std::string expectedLines;  // what follows PREAMBLE
    std::optional<std::string> installedBefore = std::nullopt;  // pack/item.bin before the run
};

const std::string ITEM_LINE = "Updating file 1 of 2, pack/item.bin...\n";
const std::string LAST_LINE = "Updating file 2 of 2, zz.txt...\n";
const std::string FRESH = "File did not exist, downloading fresh...\n";
const std::string SKIPPED = "Skipped updating, file is not required on this platform.\n";

void PrintTo(const EntryCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class ManifestEntries : public testing::TestWithParam<EntryCase> {};

TEST_P(ManifestEntries, AreTakenUpInNameOrder) {
    const EntryCase& testCase = GetParam();
    Site site;
    site.putPrimaryMirrors({site.server().url("/patches/")});
    nlohmann::json manifest = site.publish({{"pack/item.bin", "item"}, {"zz.txt", "last"}});
    testCase.edit(manifest["pack/item.bin"]);
    site.putManifest(manifest);
    TempDir install;
    if (testCase.installedBefore) {
        std::filesystem::create_directories(install / "pack");
        std::ofstream(install / "pack/item.bin") << *testCase.installedBefore;
    }

    const PatchRun run = runGdoPatch(site.server(), install.path(), install.path().string());

    EXPECT_EQ(run.exitStatus, testCase.exitStatus) << run.errors;
    EXPECT_EQ(run.output, PREAMBLE + testCase.expectedLines);
    if (testCase.installed) {
        EXPECT_EQ(readText(install / "pack/item.bin"), "item");
    } else if (testCase.installedBefore) {
        EXPECT_EQ(readText(install / "pack/item.bin"), *testCase.installedBefore);
    } else {
        EXPECT_FALSE(std::filesystem::exists(install / "pack/item.bin"));
    }
    // A run that an error ended takes up no later member.
    EXPECT_EQ(std::filesystem::exists(install / "zz.txt"), testCase.exitStatus == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ManifestEntries,
    testing::Values(
        EntryCase{"Complete", [](nlohmann::json&) {}, 0, true,
                  ITEM_LINE + FRESH + LAST_LINE + FRESH},
        EntryCase{"OnlyThisPlatform",
                  [](nlohmann::json& entry) {
                      entry["only"] = {"win32", "linux2"};
                  },
                  0, true, ITEM_LINE + FRESH + LAST_LINE + FRESH},
        EntryCase{"OnlyOtherPlatforms",
                  [](nlohmann::json& entry) {
                      entry["only"] = {"win32", "darwin"};
                  },
                  0, false, ITEM_LINE + SKIPPED + LAST_LINE + FRESH},
        EntryCase{"OnlyEmpty",
                  [](nlohmann::json& entry) { entry["only"] = nlohmann::json::array(); }, 0, false,
                  ITEM_LINE + SKIPPED + LAST_LINE + FRESH},
        // An `only` that is no list says nothing, so the file is needed everywhere.
        EntryCase{"OnlyNotAList", [](nlohmann::json& entry) { entry["only"] = "win32"; }, 0, true,
                  ITEM_LINE + FRESH + LAST_LINE + FRESH},
        // Fields of the wrong type count as absent.
        EntryCase{"HashNotAText", [](nlohmann::json& entry) { entry["hash"] = 42; }, 2, false,
                  ITEM_LINE},
        EntryCase{"PatchesNotAnObject",
                  [](nlohmann::json& entry) {
                      entry["patches"] = {1, 2};
                  },
                  0, true, ITEM_LINE + "No patch found! Downloading fresh...\n" + LAST_LINE + FRESH,
                  "old item"},
        EntryCase{"OnlyOtherPlatformsLeavesAnInstalledFileAlone",
                  [](nlohmann::json& entry) { entry["only"] = {"darwin"}; }, 0, false,
                  ITEM_LINE + SKIPPED + LAST_LINE + FRESH, "old item"},
        EntryCase{"EntryNotAnObject", [](nlohmann::json& entry) { entry = "pack/item.bin.bz2"; }, 2,
                  false, ITEM_LINE},
        EntryCase{"HashAbsent", [](nlohmann::json& entry) { entry.erase("hash"); }, 2, false,
                  ITEM_LINE}),
    [](const testing::TestParamInfo<EntryCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST(ManifestEntries, MemberWithoutHashGetsItsDirectoriesThenEndsTheRun) {
    Site site;
    site.putPrimaryMirrors({site.server().url("/patches/")});
    nlohmann::json manifest = site.publish({{"a/b/c.bin", "c"}, {"d.txt", "d"}});
    manifest["a/b/c.bin"].erase("hash");
    site.putManifest(manifest);
    TempDir install;
    const PatchRun run = runGdoPatch(site.server(), install.path(), install.path().string());
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.errors.find("Cannot update a ManagedFile that doesn't know its hash"),
              std::string::npos)
        << run.errors;
    EXPECT_TRUE(std::filesystem::is_directory(install / "a/b"));
    EXPECT_FALSE(std::filesystem::exists(install / "d.txt"));
}

// Without a usable `dl` the compressed file is fetched from the file's own name.
TEST(ManifestEntries, DlAbsentOrNotATextUsesTheName) {
    for (const nlohmann::json& dl : {nlohmann::json(), nlohmann::json(7)}) {
        SCOPED_TRACE(dl.dump());
        Site site;
        site.putPrimaryMirrors({site.server().url("/patches/")});
        nlohmann::json manifest = site.publish({{"pack/item.bin", "item"}});
        site.put("patches/pack/item.bin", readText(site.root() / "patches/pack/item.bin.bz2"));
        std::filesystem::remove(site.root() / "patches/pack/item.bin.bz2");
        if (dl.is_null()) {
            manifest["pack/item.bin"].erase("dl");
        } else {
            manifest["pack/item.bin"]["dl"] = dl;
        }
        site.putManifest(manifest);
        TempDir install;
        const PatchRun run = runGdoPatch(site.server(), install.path(), install.path().string());
        EXPECT_EQ(run.exitStatus, 0) << run.errors;
        EXPECT_EQ(readText(install / "pack/item.bin"), "item") << run.output;
    }
}

TEST(ManifestEntries, EmptyManifestLogsNothingFurther) {
    Site site;
    site.putPrimaryMirrors({site.server().url("/patches/")});
    site.putManifest(nlohmann::json::object());
    TempDir install;
    const PatchRun run = runGdoPatch(site.server(), install.path(), install.path().string());
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.output, PREAMBLE);
}

}  // namespace
}  // namespace gdo::test
