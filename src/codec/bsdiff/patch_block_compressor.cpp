#include "codec/bsdiff/patch_block_compressor.hpp"

#include <algorithm>

#include "codec/bzip2/single_block.hpp"
#include "codec/bzip2/stream_join.hpp"
#include "codec/concurrent_jobs.hpp"

namespace gdo::bsdiff {
namespace {

constexpr int LEVEL = 9;
constexpr std::size_t SMALL = 128 * 1024;
constexpr std::size_t LARGE = 5 * SMALL;
static_assert(LARGE <= bzip2::largestSingleBlockInput(LEVEL),
              "a large piece must fit into one block");
constexpr std::size_t STREAM_FRAME = 14;  // the header and end mark every single-block stream adds

// One LARGE-sized part of a block, compressed both ways.
struct Region {
    ByteView bytes;
    Bytes whole;
    std::vector<Bytes> smalls;

    std::size_t smallCount() const {
        return bytes.size() > SMALL ? (bytes.size() + SMALL - 1) / SMALL : 0;
    }

    bool smallsWin() const {
        std::size_t total = 0;
        for (const Bytes& stream : smalls) total += stream.size() - STREAM_FRAME;
        return !smalls.empty() && total < whole.size() - STREAM_FRAME;
    }
};

struct Job {
    Region* region;
    std::size_t small;  // index of the small piece, or SIZE_MAX for the whole region
};

}  // namespace

std::vector<Bytes> compressPatchBlocks(std::span<const ByteView> blocks, std::size_t maxThreads) {
    std::vector<std::vector<Region>> regions(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (std::size_t at = 0; at < blocks[b].size(); at += LARGE) {
            regions[b].push_back(
                {blocks[b].subspan(at, std::min(LARGE, blocks[b].size() - at)), {}, {}});
        }
    }
    std::vector<Job> jobs;
    for (auto& blockRegions : regions) {
        for (Region& region : blockRegions) {
            jobs.push_back({&region, SIZE_MAX});
            region.smalls.resize(region.smallCount());
            for (std::size_t i = 0; i < region.smalls.size(); ++i) jobs.push_back({&region, i});
        }
    }
    runConcurrently(
        jobs.size(),
        [&](std::size_t j) {
            Region& region = *jobs[j].region;
            if (jobs[j].small == SIZE_MAX) {
                region.whole = bzip2::compressWithLibbz2(region.bytes, LEVEL);
            } else {
                const std::size_t at = jobs[j].small * SMALL;
                region.smalls[jobs[j].small] = bzip2::compressWithLibbz2(
                    region.bytes.subspan(at, std::min(SMALL, region.bytes.size() - at)), LEVEL);
            }
        },
        maxThreads);

    std::vector<Bytes> streams;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (regions[b].empty()) {
            streams.push_back(bzip2::compressWithLibbz2({}, LEVEL));
            continue;
        }
        std::vector<Bytes> chosen;
        for (Region& region : regions[b]) {
            if (region.smallsWin()) {
                for (Bytes& stream : region.smalls) chosen.push_back(std::move(stream));
            } else {
                chosen.push_back(std::move(region.whole));
            }
            region = {};
        }
        streams.push_back(bzip2::joinSingleBlockStreams(chosen, LEVEL));
    }
    return streams;
}

}  // namespace gdo::bsdiff
