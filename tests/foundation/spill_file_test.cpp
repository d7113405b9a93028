// Bytes spilled to disk come back whole through the mapping and leave no name behind.
#include "platform/spill_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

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

TEST(SpillFile, FailsWhereNoFileCanBeMade) {
    gdo::test::TempDir dir;
    EXPECT_THROW(gdo::platform::SpillFile(dir / "missing"), std::system_error);
}

}  // namespace
