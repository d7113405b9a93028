// Hashes taken ahead of the run's turn: right for every file across windows, and never the
// hash of what a file held before it changed or went.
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
    // Three windows and a part of one, so that slots are taken up again.
    const std::size_t count = coreCount() * HashAhead::FILES_AHEAD_PER_PROCESSOR * 3 + 5;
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
            // Both are most likely hashed by now, within the window ahead of the run.
            test::writeFile(dir / std::to_string(changed), toBytes("another length"));
            fs::remove(dir / std::to_string(removed));
        }
        const std::optional<std::string> hash = hashes.take(i, true);
        if (i == changed) {
            // Either given up, or read after the change.
            if (hash) {
                EXPECT_EQ(*hash, sha1::hexDigest(toBytes("another length")));
            }
        } else if (absent(i) || leftToItsTurn(i) || i == removed) {
            EXPECT_EQ(hash, std::nullopt);
        } else {
            EXPECT_EQ(hash, sha1::hexDigest(toBytes(contents[i])));
        }
    }
}

// Turns skipped (files not needed here), a jump past a whole window, and a run that ends before
// the last file: every hash taken is right, and nothing waits for a turn that never comes.
TEST(HashAhead, FollowsARunThatSkipsFilesAndEndsEarly) {
    test::TempDir dir;
    const std::size_t window = coreCount() * HashAhead::FILES_AHEAD_PER_PROCESSOR;
    const std::size_t count = window * 4;
    for (std::size_t i = 0; i < count; ++i)
        test::writeFile(dir / std::to_string(i), toBytes(std::to_string(i)));
    HashAhead hashes(count, [&](std::size_t i) { return dir / std::to_string(i); });
    std::vector<std::size_t> turns;
    for (std::size_t i = 0; i < window * 2; i += 3) turns.push_back(i);
    turns.push_back(window * 3 + 7);
    turns.push_back(window * 3 + 8);
    for (const std::size_t i : turns) {
        SCOPED_TRACE(i);
        const bool lookAgain = i % 2 == 0;  // as a run that has or has not written meanwhile
        EXPECT_EQ(hashes.take(i, lookAgain), sha1::hexDigest(toBytes(std::to_string(i))));
    }
}

}  // namespace
}  // namespace gdo
