#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/sha1.hpp"
#include "patcher/managed_file.hpp"
#include "published_content.hpp"
#include "stdout_capture.hpp"
#include "support/temp_dir.hpp"

namespace gdo {
namespace {

namespace fs = std::filesystem;
using test::StdoutCapture;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

// Releases side by side in one temporary directory: "v1", "v2", ... and "new".
class Diff : public ::testing::Test {
protected:
    std::string release(const std::string& version) const { return (dir / version).string(); }
    void put(const std::string& version, const std::string& name, ByteView content) const {
        test::writeFile(dir / version / name, content);
    }
    std::vector<ManagedFile> oldCopies(const std::string& name,
                                       const std::vector<std::string>& versions) const {
        std::vector<ManagedFile> copies;
        for (const std::string& version : versions) copies.emplace_back(name, release(version));
        return copies;
    }
    std::vector<std::string> patchFiles() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "new")) {
            const std::string path = entry.path().lexically_relative(dir / "new").generic_string();
            if (path.ends_with(".patch.bin")) found.push_back(path);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    // The descriptor's patch file, checked against its hashes and applied to `oldContent`.
    Bytes applyPublished(const nlohmann::json& descriptor, ByteView oldContent) const {
        const Bytes compressed =
            test::readFile(dir / "new" / descriptor.at("filename").get<std::string>());
        EXPECT_EQ(descriptor.at("compPatchHash"), sha1::hexDigest(compressed));
        const Bytes plain = bzip2::decompress(compressed);
        EXPECT_EQ(descriptor.at("patchHash"), sha1::hexDigest(plain));
        return bsdiff::apply(oldContent, plain);
    }

    test::TempDir dir;
};

TEST_F(Diff, WithoutOldCopiesOnlyTheCompressedFileIsWritten) {
    const Bytes content = test::noise(50000, 1);
    put("new", "data.bin", content);

    StdoutCapture out;
    const nlohmann::json entry = ManagedFile("data.bin", release("new")).diff();

    EXPECT_THAT(out.lines(), IsEmpty());
    const Bytes compressed = test::readFile(dir / "new/data.bin.bz2");
    EXPECT_EQ(bzip2::decompress(compressed), content);
    EXPECT_EQ(entry, (nlohmann::json{{"hash", sha1::hexDigest(content)},
                                     {"dl", "data.bin.bz2"},
                                     {"compHash", sha1::hexDigest(compressed)},
                                     {"patches", nlohmann::json::object()}}));
    EXPECT_THAT(patchFiles(), IsEmpty());
}

TEST_F(Diff, TopLevelAndNestedNamesPlaceTheirPatchesBesideTheFile) {
    struct Case {
        std::string name;
        std::string directory;  // of the patch files, and the start of each filename
    };
    const Case cases[] = {{"data.bin", ""}, {"dir/data.bin", "dir/"}, {"a/b/c/data.bin", "a/b/c/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes v1 = test::noise(40000, 2);
        Bytes current = v1;
        current[100] ^= 0xff;
        put("v1", c.name, v1);
        put("new", c.name, current);
        const std::string oldHash = sha1::hexDigest(v1);
        const std::string newHash = sha1::hexDigest(current);

        StdoutCapture out;
        const nlohmann::json entry =
            ManagedFile(c.name, release("new")).diff(oldCopies(c.name, {"v1"}));

        const std::string patchName =
            "data.bin_" + oldHash.substr(0, 5) + "_to_" + newHash.substr(0, 5) + ".patch.bin";
        EXPECT_EQ(out.lines(), Lines{"Diffing file " + c.name + ": " + release("v1") + "/" +
                                     oldHash.substr(0, 5) + " -> " + newHash.substr(0, 5)});
        EXPECT_EQ(entry.at("dl"), c.name + ".bz2");
        EXPECT_TRUE(fs::exists(dir / "new" / (c.name + ".bz2")));
        ASSERT_EQ(entry.at("patches").size(), 1U);
        const nlohmann::json& descriptor = entry.at("patches").at(oldHash);
        EXPECT_EQ(descriptor.at("filename"), c.directory + patchName);
        EXPECT_EQ(patchFiles(), Lines{c.directory + patchName});
        EXPECT_EQ(applyPublished(descriptor, v1), current);
        fs::remove_all(dir / "new");
    }
}

TEST_F(Diff, OldCopiesThatAreMissingEqualOrRepeatedMakeNoPatch) {
    const Bytes current = toBytes("release three");
    const Bytes second = toBytes("release two");
    put("new", "dir/data.bin", current);
    put("v1", "dir/data.bin", current);  // unchanged since
    put("v3", "dir/data.bin", second);
    put("v4", "dir/data.bin", second);   // same as v3
    fs::create_directories(dir / "v2");  // lacks the file

    StdoutCapture out;
    const nlohmann::json entry = ManagedFile("dir/data.bin", release("new"))
                                     .diff(oldCopies("dir/data.bin", {"v1", "v2", "v3", "v4"}));

    const std::string secondHash = sha1::hexDigest(second);
    EXPECT_EQ(out.lines(), (Lines{"", "Diffing file dir/data.bin: " + release("v3") + "/" +
                                          secondHash.substr(0, 5) + " -> " +
                                          sha1::hexDigest(current).substr(0, 5)}));
    ASSERT_EQ(entry.at("patches").size(), 1U);
    EXPECT_EQ(applyPublished(entry.at("patches").at(secondHash), second), current);
    EXPECT_EQ(patchFiles().size(), 1U);
    EXPECT_TRUE(fs::is_directory(dir / "v2/dir")) << "making the old copy made its directories";
}

// Two different contents whose hashes begin with the same five characters.
std::pair<Bytes, Bytes> contentsWithSharedHashStart() {
    std::map<std::string, Bytes> seen;
    for (int i = 0;; ++i) {
        Bytes content = toBytes("old content " + std::to_string(i));
        const std::string start = sha1::hexDigest(content).substr(0, 5);
        if (const auto found = seen.find(start); found != seen.end())
            return {found->second, content};
        seen.emplace(start, std::move(content));
    }
}

TEST_F(Diff, OldContentsSharingTheirHashStartGetPatchFilesOfTheirOwn) {
    const auto [first, second] = contentsWithSharedHashStart();
    const Bytes current = toBytes("the current content");
    put("new", "dir/data.bin", current);
    put("v1", "dir/data.bin", first);
    put("v2", "dir/data.bin", second);
    const std::string firstHash = sha1::hexDigest(first);
    const std::string secondHash = sha1::hexDigest(second);
    const std::string newTag = sha1::hexDigest(current).substr(0, 5);
    std::size_t shared = 5;
    while (firstHash[shared] == secondHash[shared]) ++shared;

    StdoutCapture out;
    const nlohmann::json entry =
        ManagedFile("dir/data.bin", release("new")).diff(oldCopies("dir/data.bin", {"v1", "v2"}));

    // The first keeps the usual name; the second takes one character more than is shared.
    const std::string firstTag = firstHash.substr(0, 5);
    const std::string secondTag = secondHash.substr(0, shared + 1);
    EXPECT_EQ(
        out.lines(),
        (Lines{"Diffing file dir/data.bin: " + release("v1") + "/" + firstTag + " -> " + newTag,
               "Diffing file dir/data.bin: " + release("v2") + "/" + secondTag + " -> " + newTag}));
    const nlohmann::json& patches = entry.at("patches");
    EXPECT_EQ(patches.at(firstHash).at("filename"),
              "dir/data.bin_" + firstTag + "_to_" + newTag + ".patch.bin");
    EXPECT_EQ(patches.at(secondHash).at("filename"),
              "dir/data.bin_" + secondTag + "_to_" + newTag + ".patch.bin");
    EXPECT_EQ(patchFiles().size(), 2U);
    EXPECT_EQ(applyPublished(patches.at(firstHash), first), current);
    EXPECT_EQ(applyPublished(patches.at(secondHash), second), current);
}

TEST_F(Diff, RepeatedCallsReplaceTheirOutputs) {
    put("new", "data.bin", toBytes("first try"));
    put("v1", "data.bin", toBytes("old"));
    StdoutCapture out;
    ManagedFile("data.bin", release("new")).diff(oldCopies("data.bin", {"v1"}));
    put("new", "data.bin", toBytes("second try, longer than the first"));

    const nlohmann::json entry =
        ManagedFile("data.bin", release("new")).diff(oldCopies("data.bin", {"v1"}));

    EXPECT_EQ(bzip2::decompress(test::readFile(dir / "new/data.bin.bz2")),
              toBytes("second try, longer than the first"));
    EXPECT_EQ(
        applyPublished(entry.at("patches").at(sha1::hexDigest(toBytes("old"))), toBytes("old")),
        toBytes("second try, longer than the first"));
}

TEST_F(Diff, AMissingCurrentFileEndsTheProcessWithStatusOne) {
    fs::create_directories(dir / "new");
    put("v1", "gone.bin", toBytes("old"));
    const fs::path output = dir / "stdout.txt";

    EXPECT_EXIT(
        {
            std::freopen(output.c_str(), "w", stdout);
            ManagedFile("gone.bin", release("new")).diff(oldCopies("gone.bin", {"v1"}));
        },
        ::testing::ExitedWithCode(1), "");

    EXPECT_EQ(asText(test::readFile(output)),
              "Current version of file gone.bin does not exist, aborting! You should've told me "
              "this file isn't "
              "managed any more :(\n");
    EXPECT_FALSE(fs::exists(dir / "new/gone.bin.bz2"));
}

}  // namespace
}  // namespace gdo
