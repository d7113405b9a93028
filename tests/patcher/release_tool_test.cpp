#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "codec/bzip2/bzip2.hpp"
#include "codec/sha1.hpp"
#include "file_mirror.hpp"
#include "patcher/managed_file.hpp"
#include "published_content.hpp"
#include "stdout_capture.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/zero_patch.hpp"

namespace gdo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;
using Lines = std::vector<std::string>;

struct ToolRun {
    int exitCode;
    std::string out;
};

// Runs gdo-release with `arguments`, standard error joined to standard output.
ToolRun release(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", GDO_RELEASE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    test::ChildProcess child({.command = command});
    const int status = child.wait();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, child.standardOutput()};
}

Lines linesOf(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Three releases of a small game: v1, v2 and the new one, "v3".
class ReleaseTool : public ::testing::Test {
protected:
    ReleaseTool() {
        put("v1", "top.bin", toBytes("top, first version"));
        put("v1", "maps/north/field.dat", test::noise(200000, 1));
        put("v2", "top.bin", toBytes("top, current version"));
        Bytes field2 = test::noise(200000, 1);
        field2.insert(field2.begin() + 5000, 3000, 'x');
        put("v2", "maps/north/field.dat", field2);
        field2[199000] ^= 0x55;
        current["top.bin"] = toBytes("top, current version");
        current["maps/north/field.dat"] = field2;
        current["maps/readme.txt"] = toBytes("new in this release");
        current["GDOEngine"] = test::noise(100000, 9);
        for (const auto& [name, content] : current) put("v3", name, content);
    }
    void put(const std::string& release, const std::string& name, ByteView content) const {
        test::writeFile(dir / release / name, content);
    }
    std::string path(const std::string& relative) const { return (dir / relative).string(); }

    test::TempDir dir;
    std::map<std::string, Bytes> current;
};

TEST_F(ReleaseTool, ManifestOfAReleaseBringsEveryOlderInstallationUpToDate) {
    const ToolRun run =
        release({"manifest", "--release", path("v3"), "--old", path("v1"), "--old", path("v2"),
                 "--only", "GDOEngine=linux2,darwin", "--out", path("manifest.json")});
    ASSERT_EQ(run.exitCode, 0) << run.out;

    // One progress line per file, whatever order the threads took them in, beside the diff lines.
    Lines progress;
    for (const std::string& line : linesOf(run.out)) {
        if (line.starts_with("Prepared ")) progress.push_back(line.substr(0, line.find(" (")));
    }
    EXPECT_THAT(progress,
                UnorderedElementsAreArray({"Prepared GDOEngine", "Prepared maps/north/field.dat",
                                           "Prepared maps/readme.txt", "Prepared top.bin"}));

    const std::string text(asText(test::readFile(dir / "manifest.json")));
    const auto ordered = nlohmann::ordered_json::parse(text);
    Lines keys;
    for (const auto& [key, value] : ordered.items()) keys.push_back(key);
    EXPECT_EQ(keys, (Lines{"GDOEngine", "maps/north/field.dat", "maps/readme.txt", "top.bin"}));
    EXPECT_THAT(text, HasSubstr("\n    \"GDOEngine\": {")) << "pretty-printed";
    const nlohmann::json manifest = nlohmann::json::parse(text);
    EXPECT_EQ(manifest["GDOEngine"]["only"], (nlohmann::json{"linux2", "darwin"}));
    EXPECT_FALSE(manifest["top.bin"].contains("only"));
    EXPECT_EQ(manifest["top.bin"]["patches"].size(), 1U) << "v2 already has the current content";
    EXPECT_EQ(manifest["maps/north/field.dat"]["patches"].size(), 2U);
    EXPECT_EQ(manifest["maps/readme.txt"]["patches"].size(), 0U);
    for (const auto& [name, content] : current) {
        EXPECT_EQ(manifest[name]["hash"], sha1::hexDigest(content)) << name;
        EXPECT_EQ(manifest[name]["dl"], name + ".bz2");
    }

    // The release directory served as a mirror brings v1, v2 and an empty installation to v3.
    test::FileMirror mirror;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "v3")) {
        if (entry.is_regular_file()) {
            mirror.put(entry.path().lexically_relative(dir / "v3").generic_string(),
                       test::readFile(entry.path()));
        }
    }
    fs::copy(dir / "v1", dir / "install-v1", fs::copy_options::recursive);
    fs::copy(dir / "v2", dir / "install-v2", fs::copy_options::recursive);
    fs::create_directories(dir / "install-new");
    for (const std::string installation : {"install-v1", "install-v2", "install-new"}) {
        SCOPED_TRACE(installation);
        std::vector<std::string> urls{mirror.base()};
        test::StdoutCapture out;
        for (const auto& [name, entry] : manifest.items()) {
            ManagedFile file(name, path(installation), entry["hash"].get<std::string>(),
                             entry["compHash"].get<std::string>(), entry["dl"].get<std::string>(),
                             {}, {.trust = {test::TestPki::shared().caFile.string()}});
            file.update(urls, &entry["patches"]);
        }
        for (const auto& [name, content] : current) {
            EXPECT_EQ(test::readFile(dir / installation / name), content) << name;
        }
        EXPECT_EQ(urls, Lines{mirror.base()}) << "no mirror failed";
        const Lines lines = out.lines();
        if (installation != "install-new") {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "Patched file."),
                      installation == "install-v1" ? 2 : 1);
        }
    }
}

TEST_F(ReleaseTool, ASecondRunIgnoresTheOutputsOfTheFirst) {
    const std::vector<std::string> arguments = {"manifest",
                                                "--release",
                                                path("v3"),
                                                "--old",
                                                path("v2"),
                                                "--out",
                                                path("v3/manifest.json")};
    ASSERT_EQ(release(arguments).exitCode, 0);
    const Bytes first = test::readFile(dir / "v3/manifest.json");
    // What a killed run leaves behind while replacing a file.
    put("v3", "maps/.readme.txt.bz2.k3x0a9q2zz.part", toBytes("half a compressed file"));

    const ToolRun again = release(arguments);

    ASSERT_EQ(again.exitCode, 0) << again.out;
    EXPECT_EQ(test::readFile(dir / "v3/manifest.json"), first);
    EXPECT_EQ(nlohmann::json::parse(asText(first)).size(), current.size());
}

// Any name the file system takes is published when what goes beside it fits too; the others are
// named, with the reason, before anything is written.
TEST_F(ReleaseTool, NamesTooLongForTheirOutputsAreNamedBeforeAnyWork) {
    const std::string fits(251, 'f');       // "….bz2" is 255 bytes
    const std::string patchFits(230, 'p');  // its patch files' names are 255 bytes
    put("v2", patchFits, toBytes("old"));
    put("v3", patchFits, toBytes("new"));
    put("v3", "maps/" + fits, toBytes("fresh only"));
    const std::vector<std::string> publish = {"manifest", "--release", path("v3"),    "--old",
                                              path("v2"), "--out",     path("m.json")};
    const ToolRun published = release(publish);
    ASSERT_EQ(published.exitCode, 0) << published.out;
    const auto manifest = nlohmann::json::parse(asText(test::readFile(dir / "m.json")));
    EXPECT_TRUE(manifest.contains("maps/" + fits));
    EXPECT_EQ(manifest[patchFits]["patches"].size(), 1U);

    const std::string compressedTooLong(252, 'c');
    const std::string patchTooLong(231, 'q');
    put("v2", "maps/" + patchTooLong, toBytes("old"));
    put("v3", "maps/" + patchTooLong, toBytes("new"));
    put("v3", compressedTooLong, toBytes("fresh only"));
    fs::remove(dir / "m.json");
    const auto everything = [&] {
        std::set<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            files.insert(entry.path());
        return files;
    };
    const std::set<fs::path> before = everything();
    const ToolRun refused = release(publish);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out,
              "gdo-release: cannot publish 2 files, the names of what is written beside them "
              "would be too long:\n  " +
                  compressedTooLong +
                  ": its compressed file would need a name of 256 bytes, and the file system "
                  "takes at most 255\n  maps/" +
                  patchTooLong +
                  ": its patch files would need a name of 256 bytes, and the file system takes "
                  "at most 255\n");
    EXPECT_EQ(everything(), before) << "nothing is written";
}

TEST_F(ReleaseTool, UnusableArgumentsAreClearErrors) {
    fs::create_directories(dir / "out-is-a-directory");
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {{}, 64, "usage: gdo-release"},
        {{"publish"}, 64, "unknown command publish"},
        {{"bsdiff", "a", "b"}, 64, "bsdiff needs OLD NEW PATCH"},
        {{"manifest", "--out", path("m.json")}, 64, "manifest needs --release DIR"},
        {{"manifest", "--release", path("v3")}, 64, "manifest needs --out FILE"},
        {{"manifest", "--release", path("v3"), "--only", "top.bin=beos", "--out", path("m.json")},
         64,
         "unknown platform \"beos\""},
        {{"manifest", "--release", path("missing"), "--out", path("m.json")},
         1,
         "release directory " + path("missing") + " is not an existing directory"},
        {{"manifest", "--release", path("v3"), "--old", path("v0"), "--out", path("m.json")},
         1,
         "old release directory " + path("v0") + " is not an existing directory"},
        {{"manifest", "--release", path("v3"), "--only", "nothing.bin=win32", "--out",
          path("m.json")},
         1,
         "--only names nothing.bin, which is not a file of the release"},
        {{"manifest", "--release", path("v3"), "--out", path("no/such/dir/m.json")},
         1,
         "cannot write the manifest"},
        {{"manifest", "--release", path("v3"), "--out", path("out-is-a-directory")},
         1,
         "cannot write the manifest"},
        {{"bspatch", path("v1/top.bin"), path("out.bin"), path("no-such-patch")},
         1,
         "no-such-patch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ToolRun run = release(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_THAT(run.out, HasSubstr(c.says));
    }
    EXPECT_FALSE(fs::exists(dir / "v3/top.bin.bz2")) << "errors come before any work";
    EXPECT_FALSE(fs::exists(dir / "m.json"));
}

// Plain BSDIFF40 files in the argument order of the system's bsdiff and bspatch, which read
// ours and write what ours reads.
TEST_F(ReleaseTool, BsdiffAndBspatchSpeakThePlainPatchFormatOfTheSystemTools) {
    if (!fs::exists("/usr/bin/bspatch") || !fs::exists("/usr/bin/bsdiff"))
        GTEST_SKIP() << "bsdiff not installed";
    const std::string oldFile = path("v1/maps/north/field.dat");
    const std::string newFile = path("v3/maps/north/field.dat");

    ASSERT_EQ(release({"bsdiff", oldFile, newFile, path("ours.patch")}).exitCode, 0);
    ASSERT_EQ(std::system(("/usr/bin/bspatch '" + oldFile + "' '" + path("by-system.dat") + "' '" +
                           path("ours.patch") + "'")
                              .c_str()),
              0);
    EXPECT_EQ(test::readFile(dir / "by-system.dat"), current["maps/north/field.dat"]);

    ASSERT_EQ(std::system(("/usr/bin/bsdiff '" + oldFile + "' '" + newFile + "' '" +
                           path("system.patch") + "'")
                              .c_str()),
              0);
    ASSERT_EQ(release({"bspatch", oldFile, path("by-us.dat"), path("system.patch")}).exitCode, 0);
    EXPECT_EQ(test::readFile(dir / "by-us.dat"), current["maps/north/field.dat"]);
}

// A small patch declaring a large content: the new file is written as it is made, and the tool
// holds a fixed amount of memory rather than the whole content.
TEST_F(ReleaseTool, BspatchStreamsALargeResultToItsFile) {
    const std::uint64_t newSize = std::uint64_t{512} << 20;
    const Bytes patch = test::zeroPatch(newSize);
    ASSERT_LT(patch.size(), std::size_t{16} << 10);
    test::writeFile(dir / "zeros.patch", patch);
    test::writeFile(dir / "empty", {});

    ASSERT_EQ(release({"bspatch", path("empty"), path("zeros.dat"), path("zeros.patch")}).exitCode,
              0);
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    EXPECT_LT(children.ru_maxrss, 256 * 1024) << "KiB at the peak of the largest child";
    EXPECT_EQ(fs::file_size(dir / "zeros.dat"), newSize);
    std::ifstream written(dir / "zeros.dat", std::ios::binary);
    std::vector<char> piece(std::size_t{1} << 20);
    bool allZero = true;
    while (written.read(piece.data(), static_cast<std::streamsize>(piece.size())) ||
           written.gcount() > 0) {
        const auto end = piece.begin() + written.gcount();
        allZero = allZero && std::all_of(piece.begin(), end, [](char c) { return c == 0; });
    }
    EXPECT_TRUE(allZero);
}

}  // namespace
}  // namespace gdo
