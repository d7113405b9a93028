// A game-like release of a few hundred files, made by gdo-release with patches from two older
// releases, brought up to date by gdo-patch from several starting points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "patcher_run/gdo_patch_runner.hpp"
#include "session/site.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

namespace fs = std::filesystem;
using Release = std::map<std::string, std::string>;  // name to content

constexpr int FILE_COUNT = 220;

std::string fileName(int index) {
    std::ostringstream name;
    if (index % 7 == 0) {
        name << "file" << index << ".txt";  // top level
    } else if (index % 3 == 0) {
        name << "data/zone" << index % 4 << "/area" << index % 5 << "/part" << index << ".dat";
    } else {
        name << "assets/pack" << index % 6 << "/item" << index << ".bin";
    }
    return name.str();
}

std::string randomBytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() % 64 + 32);  // compressible
    return bytes;
}

// The next release's content of a changed file: a few bytes altered, a few inserted, the way
// a rebuild changes a game file.
std::string changed(const std::string& old, std::mt19937& random) {
    std::string next = old;
    const std::size_t at = random() % next.size();
    for (std::size_t offset = 0; offset < 16 && at + offset < next.size(); ++offset) {
        next[at + offset] = static_cast<char>(random() % 256);
    }
    next.insert(random() % next.size(), randomBytes(random, 40));
    return next;
}

// Three releases: the oldest, one that changes every third file, and the current one that
// changes every second file again and adds five files.
std::array<Release, 3> makeReleases() {
    std::mt19937 random(20240611);
    std::array<Release, 3> releases;
    for (int index = 0; index < FILE_COUNT; ++index) {
        const std::size_t size = index % 50 == 0 ? 200000 : 500 + random() % 4000;
        const std::string name = fileName(index);
        releases[0][name] = randomBytes(random, size);
        releases[1][name] = index % 3 == 0 ? changed(releases[0][name], random) : releases[0][name];
        releases[2][name] = index % 2 == 0 ? changed(releases[1][name], random) : releases[1][name];
    }
    for (int index = FILE_COUNT; index < FILE_COUNT + 5; ++index) {
        releases[2][fileName(index)] = randomBytes(random, 1000);
    }
    return releases;
}

// Which files the manifest marks as needed on some platforms only (absent: everywhere).
std::optional<nlohmann::json> onlyFor(int index) {
    if (index == 5) return nlohmann::json::array();
    if (index % 17 == 0) return nlohmann::json{"win32"};
    if (index % 19 == 0) return nlohmann::json{"darwin", "win32"};
    if (index % 23 == 0) return nlohmann::json{"linux2"};
    return std::nullopt;
}

bool neededHere(int index) {
    const auto only = onlyFor(index);
    return !only || std::find(only->begin(), only->end(), "linux2") != only->end();
}

void writeRelease(const fs::path& dir, const Release& release) {
    for (const auto& [name, content] : release) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << content;
    }
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class GameRelease : public testing::Test {
protected:
    static void SetUpTestSuite() {
        releases = new std::array<Release, 3>(makeReleases());
        site = new Site();
        oldReleases = new TempDir();
        writeRelease(*oldReleases / "1", (*releases)[0]);
        writeRelease(*oldReleases / "2", (*releases)[1]);
        const fs::path current = site->root() / "patches";
        writeRelease(current, (*releases)[2]);
        const fs::path manifestFile = *oldReleases / "manifest.json";
        std::vector<std::string> command = {GDO_RELEASE, "manifest",
                                            "--release", current.string(),
                                            "--old",     (*oldReleases / "1").string(),
                                            "--old",     (*oldReleases / "2").string(),
                                            "--out",     manifestFile.string()};
        for (int index = 0; index < FILE_COUNT + 5; ++index) {
            const auto only = onlyFor(index);
            if (!only || only->empty()) continue;
            std::string platforms;
            for (const auto& platform : *only) {
                if (!platforms.empty()) platforms += ',';
                platforms += platform.get_ref<const std::string&>();
            }
            command.insert(command.end(), {"--only", fileName(index) + "=" + platforms});
        }
        ChildProcess release({.command = command});
        ASSERT_EQ(release.wait(), 0) << release.standardError();
        nlohmann::json manifest = nlohmann::json::parse(readText(manifestFile));
        // The tool cannot write an empty list, which means "needed nowhere".
        for (int index = 0; index < FILE_COUNT + 5; ++index) {
            const auto only = onlyFor(index);
            if (only && only->empty()) manifest[fileName(index)]["only"] = *only;
        }
        site->putManifest(manifest);
        site->putPrimaryMirrors({site->server().url("/patches/")});
    }
    static void TearDownTestSuite() {
        delete site;
        delete oldReleases;
        delete releases;
    }

    // Every file this platform needs holds the current release's content; the others hold
    // what they held before (`before`), or are absent.
    static void expectCurrent(const fs::path& install, const Release& before) {
        const Release& current = (*releases)[2];
        for (int index = 0; index < FILE_COUNT + 5; ++index) {
            const std::string name = fileName(index);
            if (neededHere(index)) {
                EXPECT_EQ(sha1Hex(readText(install / name)), sha1Hex(current.at(name))) << name;
            } else if (before.contains(name)) {
                EXPECT_EQ(readText(install / name), before.at(name)) << name;
            } else {
                EXPECT_FALSE(fs::exists(install / name)) << name;
            }
        }
    }

    // How many of the files `from` to `to` (exclusive) fulfil `test`.
    template <typename Test>
    static std::size_t countFiles(int from, int to, Test test) {
        std::size_t count = 0;
        for (int index = from; index < to; ++index) {
            if (test(index)) ++count;
        }
        return count;
    }
    static std::size_t neededCount() { return countFiles(0, FILE_COUNT + 5, neededHere); }
    static std::size_t neededNew() { return countFiles(FILE_COUNT, FILE_COUNT + 5, neededHere); }
    static std::size_t changedSince(const Release& old) {
        return countFiles(0, FILE_COUNT, [&old](int index) {
            const std::string name = fileName(index);
            return neededHere(index) && old.at(name) != (*releases)[2].at(name);
        });
    }

    static std::array<Release, 3>* releases;
    static Site* site;
    static TempDir* oldReleases;
};

std::array<Release, 3>* GameRelease::releases = nullptr;
Site* GameRelease::site = nullptr;
TempDir* GameRelease::oldReleases = nullptr;

TEST_F(GameRelease, FromAnEmptyInstallThenUpToDate) {
    TempDir install;
    const PatchRun first = runGdoPatch(site->server(), install.path(), install.path().string());
    ASSERT_EQ(first.exitStatus, 0) << first.errors;
    expectCurrent(install.path(), {});
    EXPECT_EQ(occurrences(first.output, "File did not exist, downloading fresh..."), neededCount());
    EXPECT_EQ(occurrences(first.output, "Skipped updating, file is not required on this platform."),
              std::size_t{FILE_COUNT + 5} - neededCount());
    EXPECT_NE(first.output.find("Updating file 225 of 225, file98.txt...\n"), std::string::npos);

    const PatchRun second = runGdoPatch(site->server(), install.path(), install.path().string());
    ASSERT_EQ(second.exitStatus, 0) << second.errors;
    EXPECT_EQ(occurrences(second.output, "File is up to date."), neededCount());
    for (const char* download : {"downloading", "Downloading", "Patch", "Mirror"}) {
        EXPECT_EQ(second.output.find(download), std::string::npos) << download;
    }
    expectCurrent(install.path(), {});
}

TEST_F(GameRelease, FromOlderReleasesByPatches) {
    for (const int older : {1, 0}) {
        SCOPED_TRACE("from release " + std::to_string(older + 1));
        const Release& before = (*releases)[static_cast<std::size_t>(older)];
        TempDir install;
        writeRelease(install.path(), before);
        const PatchRun run = runGdoPatch(site->server(), install.path(), install.path().string());
        ASSERT_EQ(run.exitStatus, 0) << run.errors;
        expectCurrent(install.path(), before);
        EXPECT_EQ(occurrences(run.output, "Patch located! Patching..."), changedSince(before));
        EXPECT_EQ(occurrences(run.output, "Patched file."), changedSince(before));
        EXPECT_EQ(occurrences(run.output, "File did not exist, downloading fresh..."), neededNew());
        EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace gdo::test
