#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "common/bytes.hpp"
#include "file_mirror.hpp"
#include "patcher/managed_file.hpp"
#include "platform/atomic_file.hpp"
#include "platform/staging_folder.hpp"
#include "published_content.hpp"
#include "stdout_capture.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace gdo {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr std::size_t NEW_SIZE = 64 << 20;

std::vector<std::string> filesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A child process replaces an installed file with 64 MiB and is killed half-way, finishes, or
// fails half-way. The file then holds exactly the old content or exactly the new one, and after
// an interruption the old content still takes its patch.
TEST(AtomicReplacement, AnInterruptedWriteLeavesTheOldContentWholeAndPatchable) {
    struct Case {
        const char* mode;
        bool replaced;
        bool leavesPartFile;
    };
    const Case cases[] = {{"slow", false, true}, {"limit", false, false}, {"finish", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        test::TempDir dir;
        const Bytes oldContent = test::noise(4 << 20, 11);
        test::writeFile(dir / "game/bin/engine.dat", oldContent);

        test::ChildProcess probe(
            {.command = {GDO_MANAGED_WRITE_PROBE, c.mode, (dir / "game").string(), "bin/engine.dat",
                         std::to_string(NEW_SIZE)}});
        ASSERT_EQ(probe.firstLine(std::chrono::seconds(30)), "half");
        if (std::string(c.mode) == "slow") {
            probe.kill(SIGKILL);
            ASSERT_TRUE(WIFSIGNALED(probe.wait()));
        } else {
            probe.wait();
        }

        const Bytes content = test::readFile(dir / "game/bin/engine.dat");
        if (c.replaced) {
            EXPECT_EQ(content, Bytes(NEW_SIZE, 'N'));
        } else {
            EXPECT_TRUE(content == oldContent) << "the old file is intact";
        }
        const std::vector<std::string> files = filesIn(dir / "game/bin");
        EXPECT_EQ(files.size(), c.leavesPartFile ? 2U : 1U);
        for (const std::string& name : files) {
            EXPECT_EQ(AtomicFileWriter::isTemporaryName(name), name != "engine.dat") << name;
        }
        if (c.replaced) continue;

        const Bytes newContent = toBytes("the content of the next release");
        const auto newFile = test::PublishedFile::of(newContent);
        const auto patch = test::PublishedPatch::between(oldContent, newContent);
        test::FileMirror mirror;
        mirror.put("engine.patch", patch.compressed);
        const nlohmann::json patches = {
            {test::PublishedFile::of(oldContent).hash, patch.descriptor("engine.patch")}};
        std::vector<std::string> urls{mirror.base()};
        test::StdoutCapture out;
        ManagedFile("bin/engine.dat", (dir / "game").string(), newFile.hash, newFile.compHash, {},
                    {}, {.trust = {test::TestPki::shared().caFile.string()}})
            .update(urls, &patches);
        EXPECT_EQ(out.lines(), (Lines{"Patch located! Patching...", "Patched file."}));
        EXPECT_EQ(test::readFile(dir / "game/bin/engine.dat"), newContent);
    }
}

// A write touches no file but its target and its own temporary, whose name stays short and
// recognisable whatever the target's: leftovers of killed runs are the patch run's to sweep, once
// per run under the install's lock.
TEST(AtomicReplacement, AWriteTouchesOnlyItsTargetAndItsTemporaryNameIsBounded) {
    for (const std::string& name : {std::string("data.bin"), std::string(255, 'n'),
                                    std::string(63, 'a') + "\xc3\xa9" + std::string(190, 'b')}) {
        SCOPED_TRACE(name.size());
        test::TempDir dir;
        const fs::path game = dir / "game";
        test::writeFile(game / ".data.bin.0123456789.part", toBytes("left by a killed run"));

        AtomicFileWriter writer(game / name);
        std::string temporary;
        for (const std::string& file : filesIn(game)) {
            if (file != ".data.bin.0123456789.part") temporary = file;
        }
        EXPECT_LE(temporary.size(), 81U) << temporary;
        EXPECT_TRUE(AtomicFileWriter::isTemporaryName(temporary)) << temporary;
        EXPECT_TRUE(temporary.starts_with("." + name.substr(0, 63))) << temporary;
        writer.write(toBytes("new content"));
        writer.commit();

        EXPECT_EQ(filesIn(game), (Lines{".data.bin.0123456789.part", name}));
    }
}

// A writer may make its temporary file in another folder of the target's file system, whence the
// commit moves it into place; a staging folder on another file system than a target's would make
// that move a copy, so that file is then made beside its target. A dropped writer leaves nothing
// in either.
TEST(AtomicReplacement, ATemporaryFileMayBeMadeInAFolderOfTheTargetsFileSystem) {
    test::TempDir dir;
    const fs::path game = dir / "game";
    test::writeFile(game / "data.bin", toBytes("old"));
    test::writeFile(game / "other.bin", toBytes("other"));
    const fs::path staging = dir / "staging";
    fs::create_directories(staging);

    AtomicFileWriter writer(game / "data.bin", AtomicFileWriter::CheckedFolder{&staging});
    AtomicFileWriter dropped(game / "other.bin", AtomicFileWriter::CheckedFolder{&staging});
    EXPECT_EQ(filesIn(game), (Lines{"data.bin", "other.bin"}));
    EXPECT_EQ(filesIn(staging).size(), 2U);
    writer.write(toBytes("new"));
    writer.commit();
    { AtomicFileWriter gone = std::move(dropped); }

    EXPECT_EQ(test::readFile(game / "data.bin"), toBytes("new"));
    EXPECT_EQ(test::readFile(game / "other.bin"), toBytes("other"));
    EXPECT_EQ(filesIn(game), (Lines{"data.bin", "other.bin"}));
    EXPECT_TRUE(filesIn(staging).empty());

    struct stat here {};
    struct stat shared {};
    if (::stat(game.c_str(), &here) != 0 || ::stat("/dev/shm", &shared) != 0 ||
        here.st_dev == shared.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on another file system";
    }
    std::string pattern = "/dev/shm/gdo-staging-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path elsewhere = pattern;
    test::writeFile(elsewhere / "other.bin", toBytes("other"));
    StagingFolder install(dir.path());
    AtomicFileWriter sameSystem = install.writerFor(game / "data.bin");
    AtomicFileWriter otherSystem = install.writerFor(elsewhere / "other.bin");
    const std::vector<std::string> madeThere = filesIn(elsewhere);
    const std::vector<std::string> madeInGame = filesIn(game);
    std::size_t madeInStaging = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with(".staging"))
            madeInStaging += filesIn(entry.path()).size();
    }
    otherSystem.write(toBytes("newer other"));
    otherSystem.commit();
    const std::vector<std::string> leftThere = filesIn(elsewhere);
    const Bytes placed = test::readFile(elsewhere / "other.bin");
    fs::remove_all(elsewhere);

    EXPECT_EQ(madeThere.size(), 2U) << "beside the target on the other file system";
    EXPECT_EQ(madeInGame, (Lines{"data.bin", "other.bin"}));
    EXPECT_EQ(madeInStaging, 1U) << "the same file system's in the install's staging folder";
    EXPECT_EQ(leftThere, Lines{"other.bin"});
    EXPECT_EQ(placed, toBytes("newer other"));
}

TEST(AtomicReplacement, TheReplacementKeepsThePermissionsOfTheFileItReplaces) {
    test::TempDir dir;
    test::writeFile(dir / "game/GDOEngine", toBytes("old engine"));
    fs::permissions(dir / "game/GDOEngine", fs::perms(0750));
    const ManagedFile file("GDOEngine", (dir / "game").string());

    std::optional<AtomicFileWriter> writer = file.getFileForWriting();
    ASSERT_TRUE(writer);
    writer->write(toBytes("new engine"));
    writer->commit();

    EXPECT_EQ(test::readFile(dir / "game/GDOEngine"), toBytes("new engine"));
    EXPECT_EQ(fs::status(dir / "game/GDOEngine").permissions(), fs::perms(0750));
    EXPECT_EQ(filesIn(dir / "game"), Lines{"GDOEngine"});
}

// A player's own run may not give a file away: a file someone else owns in the player's install
// is still replaced, and becomes the player's, with a group of the player's where it had one.
TEST(AtomicReplacement, WithoutTheRightToGiveAFileAwayTheReplacementBecomesTheWritersOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as a player beside another user";
    constexpr uid_t PLAYER = 4321, OTHER = 4331;
    constexpr gid_t PLAYERS = 4322, SHARED = 4323, OTHERS = 4332;
    const struct {
        const char* name;
        gid_t groupBefore;
        gid_t groupAfter;
    } cases[] = {{"others.dat", OTHERS, PLAYERS}, {"shared.dat", SHARED, SHARED}};
    test::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path game = dir / "game";
    fs::create_directories(game);
    ASSERT_EQ(::chown(game.c_str(), PLAYER, PLAYERS), 0);
    for (const auto& c : cases) {
        test::writeFile(game / c.name, toBytes("old"));
        ASSERT_EQ(::chown((game / c.name).c_str(), OTHER, c.groupBefore), 0);
        ASSERT_EQ(::chmod((game / c.name).c_str(), 0664), 0);
    }

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t groups[] = {SHARED};
        if (::setgroups(1, groups) != 0 || ::setgid(PLAYERS) != 0 || ::setuid(PLAYER) != 0)
            ::_exit(2);
        try {
            for (const auto& c : cases) {
                AtomicFileWriter writer(game / c.name);
                writer.write(toBytes("new"));
                writer.commit();
            }
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::readFile(game / c.name), toBytes("new"));
        struct stat after {};
        ASSERT_EQ(::stat((game / c.name).c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, PLAYER);
        EXPECT_EQ(after.st_gid, c.groupAfter);
        EXPECT_EQ(after.st_mode & 07777, 0664u);
    }
}

TEST(AtomicReplacement, AFileThatCannotBeOpenedForWritingGivesAnEmptyLineAndNoHandle) {
    test::TempDir dir;
    fs::create_directories(dir / "game/data.bin");
    const ManagedFile file("data.bin", (dir / "game").string());

    test::StdoutCapture out;
    EXPECT_FALSE(file.getFileForWriting());

    EXPECT_EQ(out.lines(), Lines{""});
    EXPECT_EQ(filesIn(dir / "game"), Lines{"data.bin"});
}

bool hasUnnamedFiles(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// A new file waits for its commit with no name in either folder: a kill leaves nothing of it,
// and its commit, alone or together, puts it in place whole, also over a file made at its target
// meanwhile.
TEST(AtomicReplacement, ANewFileHasNoNameUntilItsCommit) {
    test::TempDir dir;
    const fs::path game = dir / "game";
    const fs::path staging = dir / "staging";
    fs::create_directories(game);
    fs::create_directories(staging);
    if (!hasUnnamedFiles(staging)) GTEST_SKIP() << "the file system makes no unnamed files";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            AtomicFileWriter writer(game / "killed.bin", AtomicFileWriter::CheckedFolder{&staging});
            writer.write(toBytes("never put in place"));
            ::kill(::getpid(), SIGKILL);
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(filesIn(game).empty());
    EXPECT_TRUE(filesIn(staging).empty());

    AtomicFileWriter alone(game / "alone.bin", AtomicFileWriter::CheckedFolder{&staging});
    alone.write(toBytes("alone"));
    alone.finishWriting();
    std::vector<AtomicFileWriter> together;
    for (const char* name : {"raced.bin", "new.bin"}) {
        together.emplace_back(game / name, AtomicFileWriter::CheckedFolder{&staging});
        together.back().write(toBytes(name));
        together.back().finishWriting();
    }
    EXPECT_TRUE(filesIn(game).empty());
    EXPECT_TRUE(filesIn(staging).empty());
    test::writeFile(game / "raced.bin", toBytes("made meanwhile"));

    alone.commit();
    const std::vector<std::exception_ptr> failures = AtomicFileWriter::commitTogether(together);
    EXPECT_FALSE(failures.at(0));
    EXPECT_FALSE(failures.at(1));
    EXPECT_EQ(test::readFile(game / "alone.bin"), toBytes("alone"));
    EXPECT_EQ(test::readFile(game / "raced.bin"), toBytes("raced.bin"));
    EXPECT_EQ(test::readFile(game / "new.bin"), toBytes("new.bin"));
    EXPECT_EQ(filesIn(game), (Lines{"alone.bin", "new.bin", "raced.bin"}));
    EXPECT_TRUE(filesIn(staging).empty());
}

// Unnamed files hold their descriptors until their commit, so only a quarter of the limit on
// open files may wait unnamed: beyond that, new files wait under a name, and all are put in place.
TEST(AtomicReplacement, NewFilesBeyondTheShareOfDescriptorsWaitUnderANameAndAllArePutInPlace) {
    test::TempDir dir;
    fs::create_directories(dir / "game");
    fs::create_directories(dir / "staging");
    if (!hasUnnamedFiles(dir / "staging")) GTEST_SKIP() << "the file system makes no unnamed files";

    test::ChildProcess probe({.command = {GDO_UNNAMED_SHARE_PROBE, "64", (dir / "staging").string(),
                                          (dir / "game").string(), "24"}});
    ASSERT_EQ(test::ChildProcess::exitCode(probe.wait()), 0) << probe.standardError();

    EXPECT_EQ(probe.standardOutput(), "named 8\nfailed 0\n");
    EXPECT_EQ(filesIn(dir / "game").size(), 24U);
    for (int i = 0; i < 24; ++i) {
        const std::string name = "file-" + std::to_string(i) + ".bin";
        EXPECT_EQ(test::readFile(dir / "game" / name), toBytes("file " + std::to_string(i)));
    }
    EXPECT_TRUE(filesIn(dir / "staging").empty());
}

// Files put in place together: each takes its target's place or, when its own placing fails,
// leaves its target as it was; no temporary copy stays behind either way.
TEST(AtomicReplacement, FilesPutInPlaceTogetherEachEndOldOrNew) {
    test::TempDir dir;
    test::writeFile(dir / "kept/a.dat", toBytes("old a"));
    test::writeFile(dir / "gone/b.dat", toBytes("old b"));
    std::vector<AtomicFileWriter> writers;
    for (const char* name : {"kept/a.dat", "gone/b.dat", "kept/c.dat"}) {
        writers.emplace_back(dir / name);
        writers.back().write(toBytes(std::string("new ") + name));
    }
    // b's target is now a directory that is not empty: its rename must fail.
    std::filesystem::remove(dir / "gone/b.dat");
    test::writeFile(dir / "gone/b.dat/inside", toBytes("in the way"));

    const std::vector<std::exception_ptr> failures = AtomicFileWriter::commitTogether(writers);

    ASSERT_EQ(failures.size(), 3U);
    EXPECT_FALSE(failures[0]);
    EXPECT_TRUE(failures[1]);
    EXPECT_FALSE(failures[2]);
    EXPECT_EQ(test::readFile(dir / "kept/a.dat"), toBytes("new kept/a.dat"));
    EXPECT_EQ(test::readFile(dir / "kept/c.dat"), toBytes("new kept/c.dat"));
    EXPECT_EQ(test::readFile(dir / "gone/b.dat/inside"), toBytes("in the way"));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(left, ::testing::UnorderedElementsAre("a.dat", "c.dat", "inside"));
}

std::size_t openDescriptors() {
    const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// A writer whose writing is finished holds no descriptor and still commits, alone or together;
// dropped, it leaves nothing behind.
TEST(AtomicReplacement, FinishedWritersHoldNoDescriptorAndStillCommit) {
    test::TempDir dir;
    test::writeFile(dir / "alone.dat", toBytes("old"));
    const std::size_t before = openDescriptors();
    std::vector<AtomicFileWriter> writers;
    for (const char* name : {"alone.dat", "together.dat", "dropped.dat"}) {
        writers.emplace_back(dir / name);
        writers.back().write(toBytes(std::string("new ") + name));
        writers.back().finishWriting();
    }
    EXPECT_EQ(openDescriptors(), before);

    writers[0].commit();
    std::vector<AtomicFileWriter> together;
    together.push_back(std::move(writers[1]));
    EXPECT_FALSE(AtomicFileWriter::commitTogether(together)[0]);
    writers.clear();

    EXPECT_EQ(test::readFile(dir / "alone.dat"), toBytes("new alone.dat"));
    EXPECT_EQ(test::readFile(dir / "together.dat"), toBytes("new together.dat"));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, ::testing::UnorderedElementsAre("alone.dat", "together.dat"));
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace gdo
