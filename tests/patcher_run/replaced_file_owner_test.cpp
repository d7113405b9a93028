// gdo-patch run as root over another user's install: every replaced file keeps its owner, its
// group and its permission bits, so that the user's own launcher can replace it again later;
// the setuid and setgid bits are not carried over.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "patcher_run/gdo_patch_runner.hpp"
#include "session/site.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

constexpr uid_t PLAYER = 4321;
constexpr gid_t PLAYERS = 4322;

TEST(ReplacedFileOwner, OwnerGroupAndPermissionsOfTheReplacedFileStay) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hand files to another user";
    const struct {
        const char* name;
        mode_t before;
        mode_t after;
    } cases[] = {
        {"private.dat", 0600, 0600}, {"shared.dat", 0664, 0664},  {"tool.bin", 0750, 0750},
        {"open.dat", 0777, 0777},    {"setuid.bin", 04755, 0755}, {"setgid.bin", 02750, 0750},
    };
    Site site;
    site.putPrimaryMirrors({site.server().url("/patches/")});
    std::map<std::string, std::string> current;
    for (const auto& c : cases) current[c.name] = std::string("current ") + c.name;
    site.putManifest(site.publish(current));
    TempDir install;
    for (const auto& c : cases) {
        const std::filesystem::path file = install / c.name;
        std::ofstream(file) << "outdated";
        ASSERT_EQ(::chown(file.c_str(), PLAYER, PLAYERS), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
    }

    const PatchRun run = runGdoPatch(site.server(), install.path(), install.path().string());

    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = install / c.name;
        EXPECT_EQ(readText(file), current[c.name]) << "the file was replaced";
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, PLAYER);
        EXPECT_EQ(status.st_gid, PLAYERS);
        EXPECT_EQ(status.st_mode & 07777, c.after) << std::oct << (status.st_mode & 07777);
    }
}

}  // namespace
}  // namespace gdo::test
