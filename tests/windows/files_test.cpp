// Files read in pieces and files replaced as a whole, on Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/bytes.hpp"
#include "platform/atomic_file.hpp"
#include "platform/readable_file.hpp"
#include "platform/staging_folder.hpp"

namespace gdo {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& file) {
    ReadableFile readable{file};
    return std::string(asText(readable.readAll()));
}

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // One folder per test: CTest runs them side by side.
    const fs::path dir = fs::temp_directory_path() /
                         (std::string("gdo-files-") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(Files, AReplacementTakesTheTargetsPlaceOnlyWhenCommitted) {
    const fs::path target = dir / "data.bin";
    {
        AtomicFileWriter created(target);
        created.write(asBytes("first"));
        created.commit();
    }
    EXPECT_EQ(contentOf(target), "first");
    {
        AtomicFileWriter replacing(target);
        replacing.write(asBytes("second, longer"));
        EXPECT_EQ(contentOf(target), "first");  // not before the commit
        replacing.commit();
    }
    EXPECT_EQ(contentOf(target), "second, longer");
    {
        AtomicFileWriter abandoned(target);
        abandoned.write(asBytes("never"));
    }
    EXPECT_EQ(contentOf(target), "second, longer");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "no temporary file stays";
}

// A temporary file made in a staging folder of the same volume replaces its target from there.
TEST_F(Files, AReplacementMadeInAStagingFolderTakesTheTargetsPlace) {
    const fs::path target = dir / "game" / "data.bin";
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << "old";
    StagingFolder staging(dir);
    AtomicFileWriter writer = staging.writerFor(target);
    writer.write(asBytes("new"));
    fs::path folder;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename() != "game") folder = entry.path();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);
    writer.commit();
    EXPECT_EQ(contentOf(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 0);
}

TEST_F(Files, TemporaryNamesAreBoundedAndRecognised) {
    const std::string longName(200, 'n');
    const fs::path target = dir / longName;
    AtomicFileWriter writer(target);
    writer.write(asBytes("x"));
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_LE(name.size(), 81U);
        EXPECT_TRUE(AtomicFileWriter::isTemporaryName(name)) << name;
    }
    writer.commit();
    EXPECT_EQ(contentOf(target), "x");
    EXPECT_FALSE(AtomicFileWriter::isTemporaryName(longName));
}

TEST_F(Files, AReadableFileReadsInPiecesAndAtOffsetsWithoutMovingItsPosition) {
    const fs::path file = dir / "content.bin";
    std::ofstream(file, std::ios::binary) << "0123456789";
    ReadableFile readable(file);
    EXPECT_EQ(readable.size(), 10U);
    Bytes piece(4);
    ASSERT_EQ(readable.read(piece), 4U);
    EXPECT_EQ(asText(piece), "0123");
    Bytes at(3);
    readable.readAt(7, at);
    EXPECT_EQ(asText(at), "789");
    ASSERT_EQ(readable.read(piece), 4U);
    EXPECT_EQ(asText(piece), "4567");
    EXPECT_THROW(readable.readAt(8, at), std::system_error);
    EXPECT_THROW(ReadableFile{dir}, std::system_error);
    EXPECT_THROW(ReadableFile{dir / "missing"}, std::system_error);
}

}  // namespace
}  // namespace gdo
