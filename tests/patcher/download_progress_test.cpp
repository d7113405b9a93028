#include "patcher/download_progress.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace gdo {
namespace {

// Reports for a body of `declared` bytes that arrives in `pieces`, as the transport splits it.
std::vector<int> reportsFor(std::uint64_t declared, const std::vector<std::size_t>& pieces) {
    std::vector<int> reports;
    DownloadProgress progress(declared, [&](int percent) { reports.push_back(percent); });
    for (const std::size_t piece : pieces) progress.received(piece);
    progress.finished();
    return reports;
}

TEST(DownloadProgress, ReportsRisingWholePercentagesOncePerReadOf512000Bytes) {
    struct Case {
        const char* label;
        std::uint64_t declared;
        std::vector<std::size_t> pieces;
        std::vector<int> expected;
    };
    const std::vector<std::size_t> thousandPieces(1300, 1000);
    const Case cases[] = {
        {"empty body", 0, {}, {100}},
        {"short body", 1000, {1000}, {100, 100}},
        {"exactly one read", 512000, {512000}, {100, 100}},
        {"one byte past one read: the second read adds nothing new", 512001, {512001}, {100, 100}},
        // 512000 / 1300000 = 39.38 %, 1024000 / 1300000 = 78.77 %.
        {"three reads in one piece", 1300000, {1300000}, {39, 79, 100, 100}},
        {"three reads in a thousand pieces", 1300000, thousandPieces, {39, 79, 100, 100}},
        {"three reads in uneven pieces", 1300000, {511999, 2, 700000, 87999}, {39, 79, 100, 100}},
        // 512000 / 4096000 = 12.5 % exactly, rounded up.
        {"a half rounds up", 4096000, {512000}, {13, 100}},
        {"just under a half rounds down", 4096001, {512000}, {12, 100}},
        {"one percent per read", 51200000, {512000, 512000, 512000}, {1, 2, 3, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(reportsFor(c.declared, c.pieces), c.expected);
    }
}

TEST(DownloadProgress, ALongBodyReportsAtMost101Times) {
    // 100 MB in small pieces: one report per whole percent, then the final 100.
    const std::vector<std::size_t> pieces(100000, 1000);
    const std::vector<int> reports = reportsFor(100000000, pieces);
    ASSERT_EQ(reports.size(), 101U);
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(reports[i], static_cast<int>(i) + 1);
    EXPECT_EQ(reports.back(), 100);
}

TEST(DownloadProgress, WorksWithoutACallback) {
    DownloadProgress progress(1000, {});
    progress.received(1000);
    progress.finished();
}

}  // namespace
}  // namespace gdo
