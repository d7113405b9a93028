// Fresh files fetched side by side ahead of the run: each file still taken up at its turn, with
// the lines, the progress and the requests of a run that takes one file at a time.
#include "patcher/fetch_ahead.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "file_mirror.hpp"
#include "install_base.hpp"
#include "patcher/patcher.hpp"
#include "published_content.hpp"
#include "stdout_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"

namespace gdo {
namespace {

using test::FileMirror;
using test::InstallBase;
using test::PublishedFile;
using test::StdoutCapture;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;
using Lines = std::vector<std::string>;

const net::TrustStore TEST_TRUST{test::TestPki::shared().caFile.string()};

std::string nameOf(std::size_t i) {
    const std::string number = std::to_string(i);
    return "data/file-" + std::string(3 - number.size(), '0') + number + ".bin";
}

// `count` small files in name order, published on every one of `mirrors`; the first mirror also
// serves the mirror list (of all of them) and the manifest.
struct Release {
    std::vector<PublishedFile> files;
    nlohmann::json manifest = nlohmann::json::object();

    Release(std::size_t count, const std::vector<FileMirror*>& mirrors) {
        nlohmann::json list = nlohmann::json::array();
        for (FileMirror* mirror : mirrors) list.push_back(mirror->base());
        for (std::size_t i = 0; i < count; ++i) {
            files.push_back(PublishedFile::of(test::noise(3000 + i, static_cast<unsigned>(i))));
            manifest[nameOf(i)] = {{"hash", files[i].hash}, {"compHash", files[i].compHash}};
            for (FileMirror* mirror : mirrors) mirror->put(nameOf(i), files[i].compressed);
        }
        mirrors[0]->put("mirrors.json", toBytes(list.dump()));
        mirrors[0]->put("manifest.json", toBytes(manifest.dump()));
    }

    PatchSources sources(const FileMirror& first) const {
        return {.primaryMirrorListUrl = first.base() + "mirrors.json",
                .backupMirrorListUrl = first.base() + "none.json",
                .manifestUrl = first.base() + "manifest.json",
                .defaultMirror = first.base(),
                .trust = TEST_TRUST};
    }
};

// What a run says and reports, in one sequence: window texts, progress, then its log lines.
struct RunRecord {
    Lines events;
    Lines lines;
};

RunRecord patchAll(const Release& release, const FileMirror& first) {
    RunRecord record;
    StdoutCapture out;
    Patcher patcher(release.sources(first));
    patcher.Patch(
        [&](int percent) { record.events.push_back("progress " + std::to_string(percent)); },
        [&](const std::string& text) { record.events.push_back(text); });
    record.lines = out.lines();
    return record;
}

// What a run a file at a time says for `count` missing files, `failing` being the lines of whole
// replies refused after a file's own (by file index).
RunRecord sequentialRecord(std::size_t count, const std::string& mirrorsLine,
                           const std::vector<std::pair<std::size_t, std::string>>& failing = {}) {
    RunRecord record;
    record.lines = {"Obtaining available mirrors...", mirrorsLine};
    const std::string total = std::to_string(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string position = std::to_string(i + 1) + " of " + total;
        record.lines.push_back("Updating file " + position + ", " + nameOf(i) + "...");
        record.lines.push_back("File did not exist, downloading fresh...");
        record.events.push_back("Updating file " + position + "\n(" + nameOf(i) + ")");
        for (const auto& [index, line] : failing) {
            if (index != i) continue;
            record.lines.push_back(line);
            record.events.insert(record.events.end(), {"progress 100", "progress 100"});
        }
        // A body shorter than one read: the short read, then the end of the body.
        record.events.insert(record.events.end(), {"progress 100", "progress 100"});
    }
    return record;
}

Lines eachFileOnce(std::size_t from, std::size_t to) {
    Lines paths;
    for (std::size_t i = from; i < to; ++i) paths.push_back(nameOf(i));
    return paths;
}

TEST(FetchAhead, ARunOfManyFilesSaysAndReportsWhatAFileAtATimeDoesAndAsksForEachOnce) {
    constexpr std::size_t COUNT = 120;
    FileMirror mirror;
    const Release release(COUNT, {&mirror});
    const InstallBase install;

    const RunRecord record = patchAll(release, mirror);

    const RunRecord expected = sequentialRecord(COUNT, "Obtained 1 mirrors from remote server.");
    EXPECT_THAT(record.lines, ElementsAreArray(expected.lines));
    EXPECT_THAT(record.events, ElementsAreArray(expected.events));
    for (std::size_t i = 0; i < COUNT; ++i) {
        EXPECT_EQ(test::readFile(install / nameOf(i)), release.files[i].plain) << nameOf(i);
    }
    Lines asked = eachFileOnce(0, COUNT);
    asked.insert(asked.begin(), {"mirrors.json", "manifest.json"});
    EXPECT_THAT(mirror.requests(), UnorderedElementsAreArray(asked));
    EXPECT_LE(mirror.connections(), FetchAhead::TRANSFERS_AHEAD + 1);
}

// The mirror holds the second file's reply until the third is asked for: a run a file at a time
// never asks, and the mirror fails the second file.
TEST(FetchAhead, TheNextFilesAreAskedForWhileAnEarlierOneIsStillOnItsWay) {
    constexpr std::size_t COUNT = 4;
    FileMirror mirror;
    const Release release(COUNT, {&mirror});
    mirror.holdUntilAsked(nameOf(1), nameOf(2));
    const InstallBase install;

    const RunRecord record = patchAll(release, mirror);

    EXPECT_THAT(
        record.lines,
        ElementsAreArray(sequentialRecord(COUNT, "Obtained 1 mirrors from remote server.").lines));
    for (std::size_t i = 0; i < COUNT; ++i) {
        EXPECT_EQ(test::readFile(install / nameOf(i)), release.files[i].plain) << nameOf(i);
    }
}

// The first mirror supplies some files, then fails one: it is dropped at that file's turn as a
// file at a time drops it, what it gave ahead for later files is thrown away, and the next
// mirror is asked for each remaining file once. So it is too when the first mirror refuses every
// file from that one on with bodies too large to be all kept for their turns: those not kept are
// fetched again at their turns, and those nearest their turns are kept, even when the failing
// file's reply comes after all the later ones.
TEST(FetchAhead, AMirrorDroppedAtOneFilesTurnSuppliesNoLaterFile) {
    constexpr std::size_t FAILING = 5;
    const struct {
        const char* what;
        std::size_t count;
        std::size_t refusedBytes;  // from FAILING on; none: the next file's body at FAILING
        bool failingLast;          // its reply waits until the last file has been asked for
    } cases[] = {
        {"one file refused", 30, 0, false},
        {"more refused than may be kept", 120, 200'000, false},
        {"more refused than may be kept, the first of them last", 120, 200'000, true},
    };
    static_assert((120 - FAILING) * 200'000 > FetchAhead::KEPT_AHEAD_BYTES);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileMirror first;
        FileMirror second;
        const Release release(c.count, {&first, &second});
        if (c.refusedBytes == 0) {
            first.put(nameOf(FAILING), release.files[FAILING + 1].compressed);
        } else {
            const Bytes refused = test::noise(c.refusedBytes, 7);
            for (std::size_t i = FAILING; i < c.count; ++i) first.put(nameOf(i), refused);
        }
        if (c.failingLast) first.holdUntilAsked(nameOf(FAILING), nameOf(c.count - 1));
        const InstallBase install;

        const RunRecord record = patchAll(release, first);

        const RunRecord expected = sequentialRecord(
            c.count, "Obtained 2 mirrors from remote server.",
            {{FAILING, "Mirror " + first.base() +
                           " failed integrity checks, removing... Downloaded and compressed fresh "
                           "file did not match compHash! This is not good!"}});
        EXPECT_THAT(record.lines, ElementsAreArray(expected.lines));
        EXPECT_THAT(record.events, ElementsAreArray(expected.events));
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(test::readFile(install / nameOf(i)), release.files[i].plain) << nameOf(i);
        }
        EXPECT_THAT(second.requests(), UnorderedElementsAreArray(eachFileOnce(FAILING, c.count)));
        const Lines askedOfFirst = first.requests();
        for (const std::string& path : eachFileOnce(0, FAILING + 1)) {
            EXPECT_EQ(std::count(askedOfFirst.begin(), askedOfFirst.end(), path), 1) << path;
        }
    }
}

}  // namespace
}  // namespace gdo
