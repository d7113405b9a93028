// The patcher's initialisation as gdo-patch runs it: mirror list sources and their fallbacks,
// the ASCII check, the manifest, the install base.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "patcher_run/gdo_patch_runner.hpp"
#include "session/site.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

const std::map<std::string, std::string> GAME = {{"bin/game.dat", "game data"},
                                                 {"readme.txt", "hello"}};
const std::string ASKING = "Obtaining available mirrors...\n";
const std::string PRIMARY_1 = "Obtained 1 mirrors from remote server.\n";
const std::string PRIMARY_0 = "Obtained 0 mirrors from remote server.\n";
const std::string BACKUP_1 = "Obtained 1 mirrors from backup remote server.\n";
const std::string BACKUP_0 = "Obtained 0 mirrors from backup remote server.\n";
const std::string LOCAL = "Unable to obtain remote mirror list! Using local backup instead.\n";
const std::string FIRST_FILE = "Updating file 1 of 2, bin/game.dat...\n";

// A list document: a JSON value, a raw body, or nothing published at all.
struct Document {
    std::optional<nlohmann::json> json;
    std::optional<std::string> raw;
};
const Document ABSENT{};

struct FallbackCase {
    const char* name;
    Document primary;
    Document backup;
    std::string expectedLines;  // from the first line up to the first file's line
    std::string servingMirror;  // the only mirror directory that holds the release
};

// Mirror lists name mirrors by path; "MIRROR:/m1" becomes the server's URL of /m1.
nlohmann::json resolved(const nlohmann::json& list, const DevServer& server) {
    nlohmann::json result = list;
    if (!result.is_array()) return result;
    for (auto& element : result) {
        if (element.is_string() && element.get<std::string>().starts_with("MIRROR:")) {
            element = server.url(element.get<std::string>().substr(7));
        }
    }
    return result;
}

void publishDocument(Site& site, const std::string& path, const Document& document) {
    if (document.json) site.putJson(path, resolved(*document.json, site.server()));
    if (document.raw) site.put(path, *document.raw);
}

void PrintTo(const FallbackCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class MirrorSources : public testing::TestWithParam<FallbackCase> {};

TEST_P(MirrorSources, FallBackInOrderAndUseTheMirrorFound) {
    const FallbackCase& testCase = GetParam();
    Site site;
    publishDocument(site, "api/mirrors", testCase.primary);
    publishDocument(site, "mirrors.txt", testCase.backup);
    site.putManifest(site.publish(GAME, testCase.servingMirror));
    TempDir install;
    TempDir workDir;

    const PatchRun run = runGdoPatch(site.server(), workDir.path(), install.path().string());

    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_TRUE(run.output.starts_with(ASKING + testCase.expectedLines + FIRST_FILE)) << run.output;
    EXPECT_EQ(run.output.find("failed integrity checks"), std::string::npos) << run.output;
    for (const auto& [name, content] : GAME) EXPECT_EQ(readText(install / name), content) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MirrorSources,
    testing::Values(
        FallbackCase{"PrimaryList", {nlohmann::json{"MIRROR:/m1/"}, {}}, ABSENT, PRIMARY_1, "m1"},
        FallbackCase{"PrimaryAbsentBackupWithoutFinalSlash",
                     ABSENT,
                     {nlohmann::json{"MIRROR:/m2"}, {}},
                     BACKUP_1,
                     "m2"},
        FallbackCase{"PrimaryEmptyStillLogsItsCount",
                     {nlohmann::json::array(), {}},
                     {nlohmann::json{"MIRROR:/m2/"}, {}},
                     PRIMARY_0 + BACKUP_1,
                     "m2"},
        FallbackCase{"PrimaryNotJsonBackupAbsent", {{}, "[\"https://"}, ABSENT, LOCAL, "patches"},
        // A number beyond the range of a double makes the document unreadable.
        FallbackCase{"PrimaryNumberTooLargeToHold",
                     {{}, "[\"https://127.0.0.1/m1/\", 1e400]"},
                     {nlohmann::json{"MIRROR:/m2/"}, {}},
                     BACKUP_1,
                     "m2"},
        FallbackCase{"PrimaryNotAListBackupEmpty",
                     {nlohmann::json{{"mirror", "MIRROR:/m1/"}}, {}},
                     {nlohmann::json::array(), {}},
                     BACKUP_0 + LOCAL,
                     "patches"},
        FallbackCase{"BothEmpty",
                     {nlohmann::json::array(), {}},
                     {nlohmann::json::array(), {}},
                     PRIMARY_0 + BACKUP_0 + LOCAL,
                     "patches"}),
    [](const testing::TestParamInfo<FallbackCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST(MirrorSources, FailingPrimaryReplyFallsBack) {
    const struct {
        const char* name;
        nlohmann::json fault;
    } cases[] = {
        {"error status", {{"status", 503}}},
        {"redirect", {{"status", 302}, {"redirect", "/mirrors.txt"}}},
        {"reset", {{"reset_after_bytes", 3}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Site site;
        site.putPrimaryMirrors({site.server().url("/m1/")});
        site.putBackupMirrors({site.server().url("/m2/")});
        site.setFaults({{"/api/mirrors", testCase.fault}});
        site.putManifest(site.publish(GAME, "m2"));
        TempDir install;
        const PatchRun run = runGdoPatch(site.server(), install.path(), install.path().string());
        EXPECT_EQ(run.exitStatus, 0) << run.errors;
        EXPECT_TRUE(run.output.starts_with(ASKING + BACKUP_1 + FIRST_FILE)) << run.output;
        EXPECT_EQ(readText(install / "readme.txt"), "hello");
    }
}

// A list that cannot be turned into ASCII mirror addresses fails the initialisation; so does a
// manifest that cannot be had. No file is touched either way.
TEST(Initialisation, FailuresEndTheProgramBeforeAnyFile) {
    const struct {
        const char* name;
        std::optional<nlohmann::json> primary;
        std::optional<nlohmann::json> backup;
        nlohmann::json faults;
        std::string expectedOutput;
    } cases[] = {
        {"non-ASCII primary mirror", nlohmann::json{"https://127.0.0.1/m\u00e4/"}, std::nullopt,
         nlohmann::json::object(), ASKING + PRIMARY_1},
        {"non-ASCII backup mirror", std::nullopt, nlohmann::json{"https://127.0.0.1/m1/", "\u00ff"},
         nlohmann::json::object(), ASKING + "Obtained 2 mirrors from backup remote server.\n"},
        {"mirror that is not a text", nlohmann::json{"https://127.0.0.1/m1/", 7}, std::nullopt,
         nlohmann::json::object(), ASKING + "Obtained 2 mirrors from remote server.\n"},
        {"manifest not JSON",
         nlohmann::json{"https://127.0.0.1/m1/"},
         std::nullopt,
         {{"/content/patchmanifest.txt", {{"body", "not json"}}}},
         ASKING + PRIMARY_1},
        {"manifest with a number too large to hold",
         nlohmann::json{"https://127.0.0.1/m1/"},
         std::nullopt,
         {{"/content/patchmanifest.txt", {{"body", R"({"readme.txt": {"size": 1e400}})"}}}},
         ASKING + PRIMARY_1},
        {"manifest not an object",
         nlohmann::json{"https://127.0.0.1/m1/"},
         std::nullopt,
         {{"/content/patchmanifest.txt", {{"body", "[1, 2]"}}}},
         ASKING + PRIMARY_1},
        {"manifest refused",
         nlohmann::json{"https://127.0.0.1/m1/"},
         std::nullopt,
         {{"/content/patchmanifest.txt", {{"status", 404}}}},
         ASKING + PRIMARY_1},
        {"manifest body cut off",
         nlohmann::json{"https://127.0.0.1/m1/"},
         std::nullopt,
         {{"/content/patchmanifest.txt", {{"reset_after_bytes", 10}}}},
         ASKING + PRIMARY_1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Site site;
        if (testCase.primary) site.putPrimaryMirrors(*testCase.primary);
        if (testCase.backup) site.putBackupMirrors(*testCase.backup);
        site.putManifest(site.publish(GAME));
        site.setFaults(testCase.faults);
        TempDir install;
        const PatchRun run = runGdoPatch(site.server(), install.path(), install.path().string());
        EXPECT_EQ(run.exitStatus, 1) << run.errors;
        EXPECT_EQ(run.output, testCase.expectedOutput);
        EXPECT_NE(run.errors.find("initialisation failed"), std::string::npos) << run.errors;
        EXPECT_TRUE(std::filesystem::is_empty(install.path()));
    }
}

// The manifest's time-out bounds each wait for data; a reply held back longer fails.
TEST(Initialisation, ManifestThatDoesNotAnswerInTimeFails) {
    Site site;
    site.putPrimaryMirrors({site.server().url("/patches/")});
    site.putManifest(site.publish(GAME));
    site.setFaults({{"/content/patchmanifest.txt", {{"delay_ms", 7000}}}});
    TempDir install;
    const PatchRun run = runGdoPatch(site.server(), install.path(), install.path().string());
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(install.path()));
}

TEST(InstallBase, FromTheEnvironment) {
    Site site;
    site.putPrimaryMirrors({site.server().url("/patches/")});
    site.putManifest(site.publish(GAME));

    {
        SCOPED_TRACE("unset: the working directory");
        TempDir workDir;
        const PatchRun run = runGdoPatch(site.server(), workDir.path(), std::nullopt);
        EXPECT_EQ(run.exitStatus, 0) << run.errors;
        EXPECT_EQ(readText(workDir / "bin/game.dat"), "game data");
        EXPECT_EQ(readText(workDir / "readme.txt"), "hello");
    }
    {
        SCOPED_TRACE("empty: no location, the first file ends the run");
        TempDir workDir;
        const PatchRun run = runGdoPatch(site.server(), workDir.path(), "");
        EXPECT_EQ(run.exitStatus, 2) << run.errors;
        EXPECT_NE(run.errors.find("Cannot update a ManagedFile that has no filesystem location"),
                  std::string::npos)
            << run.errors;
        EXPECT_TRUE(run.output.ends_with(FIRST_FILE)) << run.output;
        EXPECT_TRUE(std::filesystem::is_empty(workDir.path()));
    }
}

}  // namespace
}  // namespace gdo::test
