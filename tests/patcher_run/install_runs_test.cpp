// What a patch run does with the install beside its files: names as long as the file system
// takes, names that would forge log lines, what killed runs left, and a second run on the same
// install, all through the real gdo-patch.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "patcher/accepted_release.hpp"
#include "patcher_run/gdo_patch_runner.hpp"
#include "platform/atomic_file.hpp"
#include "session/site.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string PREAMBLE =
    "Obtaining available mirrors...\nObtained 1 mirrors from remote server.\n";
const std::string WAITING_PREFIX = "Waiting for another run on ";

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Every file and link under `root`, relative to it, directories left out, and so is the record
// of the accepted signed release, which a build that checks releases keeps there.
std::vector<std::string> filesUnder(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename() == gdo::AcceptedRelease::FILE_NAME) continue;
        if (!entry.is_directory() || entry.is_symlink())
            files.push_back(entry.path().lexically_relative(root).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Publishes `files` with short download names, so that only the installed names are long.
nlohmann::json publishShortDownloads(Site& site, const std::map<std::string, std::string>& files) {
    nlohmann::json manifest = nlohmann::json::object();
    int index = 0;
    for (const auto& [name, content] : files) {
        const std::string dl = "f" + std::to_string(index++);
        nlohmann::json entry = site.publish({{dl, content}})[dl];
        entry["dl"] = dl + ".bz2";
        manifest[name] = entry;
    }
    return manifest;
}

TEST(InstallRuns, AnyNameTheFileSystemTakesIsInstalled) {
    Site site;
    site.putPrimaryMirrors({site.server().url("/patches/")});
    const std::string longest(255, 'n');
    const std::string multibyte = std::string(63, 'a') + "\xc3\xa9" + std::string(188, 'b');
    const std::map<std::string, std::string> files = {
        {longest, "longest"},
        {"dir/" + longest, "in a directory"},
        {multibyte, "cut inside a character"},
        {std::string(239, 'm'), "the shortest that failed"}};
    site.putManifest(publishShortDownloads(site, files));
    TempDir install;

    const PatchRun run = runGdoPatch(site.server(), install.path(), install.path().string());

    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.output.find("Mirror "), std::string::npos) << run.output;
    for (const auto& [name, content] : files) EXPECT_EQ(readText(install / name), content);
    std::vector<std::string> expected = {"dir/" + longest};
    for (const auto& [name, content] : files) {
        if (!name.starts_with("dir/")) expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesUnder(install.path()), expected) << "no temporary file stays";
}

// A name that holds a control character is refused like one with a ".." component: its line is
// written with the character escaped, and the run ends there.
TEST(InstallRuns, NamesWithControlCharactersAreRefusedAndForgeNoLine) {
    const std::string forged =
        "Mirror https://mirror.example/ failed integrity checks, removing...";
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"a\n" + forged, "a\\n" + forged},
        {"b\r" + forged, "b\\r" + forged},
        {"c\x1b[2Kd", "c\\x1b[2Kd"},
        {"dir/e\tf", "dir/e\\tf"},
        {"g\x7fh", "g\\x7fh"},
        {"i\xc2\x9bj", "i\\u009bj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        Site site;
        site.putPrimaryMirrors({site.server().url("/patches/")});
        site.putManifest(publishShortDownloads(site, {{c.name, "content"}}));
        TempDir install;

        const PatchRun run = runGdoPatch(site.server(), install.path(), install.path().string());

        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.output, PREAMBLE + "Updating file 1 of 1, " + c.shown + "...\n");
        EXPECT_NE(run.errors.find("control character"), std::string::npos) << run.errors;
        EXPECT_TRUE(filesUnder(install.path()).empty());
    }
}

// Whatever killed runs left goes at the start of the next run, at any depth and any age, even
// beside files that need no work; other files, and links, stay.
TEST(InstallRuns, TemporaryFilesOfKilledRunsAreRemovedAtTheStart) {
    Site site;
    site.putPrimaryMirrors({site.server().url("/patches/")});
    // A released file whose name has a temporary file's form goes with the leftovers, and its
    // turn then fetches it again.
    const std::string oddlyNamed = "maps/.odd.bin.0123456789.part";
    site.putManifest(
        site.publish({{"data.bin", "current"}, {"maps/field.dat", "field"}, {oddlyNamed, "odd"}}));
    TempDir install;
    const auto put = [&](const std::string& name, const std::string& content) {
        fs::create_directories((install / name).parent_path());
        std::ofstream(install / name, std::ios::binary) << content;
    };
    put("data.bin", "current");
    put("maps/field.dat", "field");
    put(oddlyNamed, "odd");
    const std::vector<std::string> leftovers = {
        ".data.bin.0123456789.part",                      // just written
        "maps/.field.dat.abcdefghij.part",                // in a directory
        "maps/deep/.gone.bin.k3x0a9q2zz.part",            // of a file the manifest no longer names
        "." + std::string(64, 'n') + ".zzzzzzzzzz.part",  // of a long name
        ".staging.0123456789.part/.field.dat.abcdefghij.part",  // in a thread's staging folder
    };
    for (const std::string& name : leftovers) put(name, "part of a download");
    const std::vector<std::string> kept = {".data.bin.other.part", "notes.part",
                                           "maps/.field.dat.ABCDEFGHIJ.part",
                                           ".staging.abcdefghij.part/notes.txt"};
    for (const std::string& name : kept) put(name, "not a leftover");
    TempDir outside;
    std::ofstream(outside / ".target.0123456789.part") << "outside the install";
    fs::create_symlink(outside / ".target.0123456789.part", install / ".link.9876543210.part");

    const PatchRun run = runGdoPatch(site.server(), install.path(), install.path().string());

    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(occurrences(run.output, "File is up to date."), 2U) << run.output;
    EXPECT_EQ(occurrences(run.output, "File did not exist, downloading fresh..."), 1U);
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(),
                    {".link.9876543210.part", "data.bin", "maps/field.dat", oddlyNamed});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesUnder(install.path()), expected);
    EXPECT_TRUE(fs::exists(outside / ".target.0123456789.part")) << "a link is never followed";
    EXPECT_FALSE(fs::exists(install / ".staging.0123456789.part")) << "an emptied folder goes";
}

// Players' systems commonly allow a process 1024 open files. Files written and waiting to be put
// in place together hold none, so an install of many more files than that needs only a few.
TEST(InstallRuns, ManyFilesInstallUnderASmallLimitOfOpenFiles) {
    constexpr int FILE_COUNT = 600;
    Site site;
    site.putPrimaryMirrors({site.server().url("/patches/")});
    std::map<std::string, std::string> files;
    for (int i = 0; i < FILE_COUNT; ++i)
        files["data/f" + std::to_string(i % 10) + "/" + std::to_string(i)] = std::to_string(i);
    site.putManifest(site.publish(files));
    TempDir install;

    ChildProcess patch(
        {.command = {"/usr/bin/prlimit", "--nofile=128", GDO_PATCH, "--server",
                     site.server().authority(), "--ca", site.server().caFile().string()},
         .environment = {{"PATCHER_BASE", install.path().string()}},
         .workDir = install.path()});

    EXPECT_EQ(ChildProcess::exitCode(patch.wait()), 0) << patch.standardError();
    EXPECT_EQ(patch.standardOutput().find("Mirror "), std::string::npos) << patch.standardOutput();
    for (const auto& [name, content] : files) ASSERT_EQ(readText(install / name), content) << name;
    for (const auto& entry : fs::recursive_directory_iterator(install.path())) {
        EXPECT_FALSE(AtomicFileWriter::isTemporaryName(entry.path().filename().string()))
            << entry.path() << ": no temporary file or staging folder stays";
    }
}

ChildProcess startGdoPatch(const DevServer& server, const fs::path& install) {
    return ChildProcess(
        {.command = {GDO_PATCH, "--server", server.authority(), "--ca", server.caFile().string()},
         .environment = {{"PATCHER_BASE", install.string()}},
         .workDir = install});
}

bool waitForOutput(ChildProcess& process, const std::string& text,
                   std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (process.standardOutput().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A second run on the same install waits for the first, says so once, and then finds the
// files the first one wrote.
TEST(InstallRuns, ASecondRunWaitsForTheFirstAndNeverFailsForIt) {
    Site site;
    site.putPrimaryMirrors({site.server().url("/patches/")});
    site.putManifest(site.publish({{"data.bin", "current"}}));
    site.setFaults({{"/patches/data.bin.bz2", {{"delay_ms", 1500}}}});
    TempDir install;

    ChildProcess first = startGdoPatch(site.server(), install.path());
    ASSERT_TRUE(waitForOutput(first, "File did not exist, downloading fresh...", 10s))
        << first.standardOutput();
    ChildProcess second = startGdoPatch(site.server(), install.path());
    EXPECT_TRUE(waitForOutput(second, WAITING_PREFIX, 5s)) << second.standardOutput();
    EXPECT_TRUE(second.running()) << "the second run waits while the first writes";

    EXPECT_EQ(ChildProcess::exitCode(first.wait()), 0) << first.standardError();
    EXPECT_EQ(ChildProcess::exitCode(second.wait()), 0) << second.standardError();
    EXPECT_EQ(first.standardOutput().find(WAITING_PREFIX), std::string::npos);
    EXPECT_EQ(second.standardOutput(),
              PREAMBLE + WAITING_PREFIX + install.path().string() + " to finish...\n" +
                  "Updating file 1 of 1, data.bin...\nFile is up to date.\n");
    EXPECT_EQ(readText(install / "data.bin"), "current");
}

}  // namespace
}  // namespace gdo::test
