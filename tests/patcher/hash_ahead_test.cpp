// Hashes taken ahead of the run's turn: right for every file across windows, and never the
// hash of what a file held before it changed or went.
#include "patcher/hash_ahead.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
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

// A hashing thread still at a file the run passed without taking it must not write that file
// into its slot once a file a window later holds it: the run would wait for that later file for
// ever. The run below passes file 7 while its thread is held inside it, and takes the file that
// shares its slot after the held thread has gone on.
TEST(HashAhead, AFileThePassedRunSkippedNeverTakesTheSlotOfALaterOne) {
    if (coreCount() < 2) GTEST_SKIP() << "needs a second hashing thread";
    test::TempDir dir;
    const std::size_t window = coreCount() * HashAhead::FILES_AHEAD_PER_PROCESSOR;
    const std::size_t held = 7;  // the last of the first thread's claim of 8 files
    const std::size_t later = held + window;
    const std::size_t count = window * 2;
    for (std::size_t i = 0; i < count; ++i)
        test::writeFile(dir / std::to_string(i), toBytes(std::to_string(i)));
    std::mutex mutex;
    std::condition_variable changed;
    bool laterLocated = false;
    bool released = false;
    HashAhead hashes(count, [&](std::size_t i) {
        std::unique_lock lock(mutex);
        if (i == held) changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
        if (i == later) laterLocated = true;
        changed.notify_all();
        return dir / std::to_string(i);
    });
    for (std::size_t i = 0; i < held; ++i) ASSERT_TRUE(hashes.take(i, false));
    ASSERT_TRUE(hashes.take(held + 1, false));  // the held file is passed
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return laterLocated; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the later file is in
    {
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the held thread goes on
    auto taken = std::async(std::launch::async, [&] { return hashes.take(later, false); });
    if (taken.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the run waits for ever for file " << later;
        std::fflush(nullptr);
        std::_Exit(1);  // the run's thread cannot be stopped
    }
    EXPECT_EQ(taken.get(), sha1::hexDigest(toBytes(std::to_string(later))));
}

}  // namespace
}  // namespace gdo
