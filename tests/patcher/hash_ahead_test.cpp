// Hashes taken ahead of the run's turn: right for every file across windows, and given up for a
// file that changed or went since it was read.
#include "patcher/hash_ahead.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/concurrent_jobs.hpp"
#include "codec/sha1.hpp"
#include "published_content.hpp"
#include "support/temp_dir.hpp"

namespace gdo {
namespace {

namespace fs = std::filesystem;

TEST(HashAhead, TakesEveryFilesHashAndGivesUpOnFilesChangedSince) {
    test::TempDir dir;
    // Three windows and a part of one.
    const std::size_t count = coreCount() * 32 * 3 + 5;
    const std::size_t changed = count - 2;
    const std::size_t removed = count - 1;
    const auto absent = [&](std::size_t i) { return i % 10 == 3 && i < changed; };
    const auto leftToItsTurn = [&](std::size_t i) { return i % 10 == 5 && i < changed; };
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < count; ++i) {
        contents.push_back("file " + std::to_string(i) + std::string(i % 7 * 1000, 'x'));
        if (!absent(i)) test::writeFile(dir / std::to_string(i), toBytes(contents.back()));
    }
    HashAhead hashes(count, [&](std::size_t i) -> std::optional<fs::path> {
        if (leftToItsTurn(i)) return std::nullopt;
        return dir / std::to_string(i);
    });

    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        if (i == count - 3) {
            // Both are hashed by now, in the last window.
            test::writeFile(dir / std::to_string(changed), toBytes("another length"));
            fs::remove(dir / std::to_string(removed));
        }
        const std::optional<std::string> hash = hashes.take(i);
        if (absent(i) || leftToItsTurn(i) || i == changed || i == removed) {
            EXPECT_EQ(hash, std::nullopt);
        } else {
            EXPECT_EQ(hash, sha1::hexDigest(toBytes(contents[i])));
        }
    }
}

}  // namespace
}  // namespace gdo
