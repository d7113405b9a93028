// The install base on a disk too small for the new content: a private 1 MiB tmpfs. The real
// gdo-patch runs the patch run against the dev server. However the new content was to arrive,
// the installed file keeps its old content and no partial file is left; a patch that cannot be
// written ends the run with the system's own words for it, a fresh download that cannot be
// written fails that mirror's attempt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/sha1.hpp"
#include "patcher/accepted_release.hpp"
#include "support/child_process.hpp"
#include "support/dev_server.hpp"
#include "support/file_content.hpp"
#include "support/noise.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using gdo::Bytes;
using nlohmann::json;
using ::testing::HasSubstr;

using gdo::test::noise;
using gdo::test::text;

// A tmpfs of 1 MiB at `dir`, in a mount namespace of this process and its children alone.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& dir) : dir_(dir) {
        mounted_ = ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path dir_;
    bool mounted_ = false;
};

// 300 KiB installed, 800 KiB to come: the new content cannot fit beside the old.
const Bytes OLD = noise(300 * 1024, 1);
const Bytes NEW = noise(800 * 1024, 2);

TEST(FullDisk, NewContentThatDoesNotFitLeavesTheOldContent) {
    const struct {
        const char* what;
        bool patch;  // the manifest offers a patch for the installed content
        int exitCode;
        const char* logged;
    } cases[] = {
        {"patching", true, 2, "Patch located! Patching..."},
        // The mirror is dropped and the file left outdated, which the exit status says.
        {"fresh download", false, 3, "No patch found! Downloading fresh..."},
    };
    gdo::test::DevServer server;
    const Bytes patch = gdo::bzip2::compress(gdo::bsdiff::create(OLD, NEW));
    server.put("patches/data.bin.bz2", text(gdo::bzip2::compress(NEW)));
    server.put("patches/data.bin_old_to_new.patch.bin", text(patch));
    server.putJson("api/mirrors", json::array({server.url("/patches/")}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json entry = {{"hash", gdo::sha1::hexDigest(NEW)},
                      {"compHash", gdo::sha1::hexDigest(gdo::bzip2::compress(NEW))},
                      {"dl", "data.bin.bz2"},
                      {"patches", json::object()}};
        if (c.patch) {
            entry["patches"][gdo::sha1::hexDigest(OLD)] = {
                {"filename", "data.bin_old_to_new.patch.bin"},
                {"patchHash", gdo::sha1::hexDigest(gdo::bsdiff::create(OLD, NEW))},
                {"compPatchHash", gdo::sha1::hexDigest(patch)}};
        }
        server.putJson("content/patchmanifest.txt", {{"data.bin", entry}});

        gdo::test::TempDir base;
        const SmallDisk disk(base.path());
        if (!disk.mounted()) GTEST_SKIP() << "needs mount namespaces (root)";
        std::ofstream(base / "data.bin", std::ios::binary) << text(OLD);
        gdo::test::ChildProcess run({.command = {GDO_PATCH, "--server", server.authority(), "--ca",
                                                 server.caFile().string()},
                                     .environment = {{"PATCHER_BASE", base.path().string()}}});
        EXPECT_EQ(gdo::test::ChildProcess::exitCode(run.wait()), c.exitCode);
        EXPECT_THAT(run.standardOutput(), HasSubstr(c.logged));
        if (c.patch) {
            EXPECT_THAT(run.standardError(), HasSubstr("No space left on device"));
        } else {
            EXPECT_THAT(run.standardOutput(), HasSubstr("Mirror " + server.url("/patches/") +
                                                        " failed integrity checks, removing... "));
            EXPECT_THAT(run.standardOutput(), HasSubstr("No space left on device"));
        }
        EXPECT_EQ(gdo::test::fileContent(base / "data.bin"), text(OLD));
        // Beside data.bin only the record of the accepted release, in a build that checks them.
        const auto files = std::distance(fs::directory_iterator(base.path()), {});
        EXPECT_EQ(files - (fs::exists(base / gdo::AcceptedRelease::FILE_NAME) ? 1 : 0), 1)
            << "no partial file is left";
    }
}

}  // namespace
