// Bytes spilled to disk come back whole through the mapping and leave no name behind.
#include "platform/spill_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/resident_pages.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(SpillFile, GivesBackWhatWasWrittenAndLeavesNoName) {
    gdo::test::TempDir dir;
    std::vector<std::uint8_t> expected;
    {
        gdo::platform::SpillFile spill(dir.path());
        EXPECT_TRUE(spill.mapped().empty());
        for (std::uint8_t piece = 1; piece <= 40; ++piece) {
            const std::vector<std::uint8_t> bytes(std::size_t{piece} * 1000, piece);
            spill.write(bytes);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
            if (piece == 20) {
                EXPECT_EQ(spill.mapped().size(), expected.size());
            }
        }
        const auto mapped = spill.mapped();
        EXPECT_EQ(std::vector<std::uint8_t>(mapped.begin(), mapped.end()), expected);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Touches every page of `mapped` and gives back its bytes.
std::vector<std::uint8_t> readAll(std::span<const std::uint8_t> mapped) {
    return {mapped.begin(), mapped.end()};
}

TEST(SpillFile, ReleasedPagesLeaveMemoryAndReadTheSameAfterwards) {
    gdo::test::TempDir dir;
    gdo::platform::SpillFile spill(dir.path());
    const std::size_t page = gdo::test::pageBytes();
    std::vector<std::uint8_t> expected(64 * page + 123);  // the last page partly the file's
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::uint8_t>(i * 7);
    spill.write(expected);
    const auto mapped = spill.mapped();
    const auto resident = [&](std::size_t firstPage, std::size_t pages) {
        return gdo::test::residentBytes(mapped.subspan(firstPage * page, pages * page)) / page;
    };
    ASSERT_EQ(readAll(mapped), expected);
    ASSERT_EQ(gdo::test::residentBytes(mapped), 65 * page);

    // Only the pages wholly inside the stretch go: those it shares with bytes not let go stay.
    spill.release(page / 2, 10 * page + 1);
    EXPECT_EQ(resident(0, 1), 1u);
    EXPECT_EQ(resident(1, 9), 0u);
    EXPECT_EQ(resident(10, 55), 55u);
    // A stretch to the end takes the last page with it.
    spill.release(32 * page, mapped.size());
    EXPECT_EQ(resident(32, 33), 0u);
    EXPECT_EQ(resident(10, 22), 22u);
    spill.release(3, 2);  // an empty stretch
    EXPECT_EQ(resident(10, 22), 22u);

    EXPECT_EQ(readAll(mapped), expected);
}

TEST(SpillFile, FailsWhereNoFileCanBeMade) {
    gdo::test::TempDir dir;
    EXPECT_THROW(gdo::platform::SpillFile(dir / "missing"), std::system_error);
}

}  // namespace
