#include "codec/bsdiff/difference_finder.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "codec/bsdiff/classic_scan.hpp"
#include "codec/bsdiff/sign_magnitude.hpp"
#include "codec/bsdiff/suffix_search.hpp"
#include "codec/concurrent_jobs.hpp"

namespace gdo::bsdiff {
namespace {

// The scan is inherently sequential, but it forgets its past quickly: started anywhere with a
// wrong guess of the alignment, it soon falls into the same states as a scan from the start.
// So segments of the new content are scanned side by side, each starting a little early, and
// joined where the scan from the start reaches a state that the next segment also passed
// through. The result is exactly what one scan from the start gives.
constexpr std::int64_t MIN_SEGMENT = 64 * 1024;
constexpr std::int64_t WARM_UP = 16 * 1024;

struct SegmentRun {
    std::vector<ScanStep> steps;
    std::vector<ScanState> states;  // the state after each step
    bool finished = false;          // the scan reached the end of the new content

    // The index of the step after which the scan was in `state`, if it ever was.
    std::optional<std::size_t> find(const ScanState& state) const {
        auto first =
            std::lower_bound(states.begin(), states.end(), state.lastScan,
                             [](const ScanState& s, std::int64_t at) { return s.lastScan < at; });
        for (; first != states.end() && first->lastScan == state.lastScan; ++first) {
            if (*first == state) return static_cast<std::size_t>(first - states.begin());
        }
        return std::nullopt;
    }
};

// Scans from `start` until the first triple that ends at or past `stopAt`.
SegmentRun runSegment(const SuffixSearch& search, ByteView oldContent, ByteView newContent,
                      const ScanState& start, std::int64_t stopAt) {
    SegmentRun run;
    ClassicScan scan(search, oldContent, newContent, start);
    while (const std::optional<ScanStep> step = scan.next()) {
        run.steps.push_back(*step);
        run.states.push_back(scan.state());
        if (scan.state().lastScan >= stopAt) return run;
    }
    run.finished = true;
    return run;
}

std::vector<ScanStep> scanAll(const SuffixSearch& search, ByteView oldContent,
                              ByteView newContent) {
    const auto oldSize = static_cast<std::int64_t>(oldContent.size());
    const auto newSize = static_cast<std::int64_t>(newContent.size());
    if (newSize == 0) return {};
    const auto cores = static_cast<std::int64_t>(coreCount());
    const std::int64_t segment = std::max(MIN_SEGMENT, (newSize + cores * 4 - 1) / (cores * 4));
    const std::int64_t segmentCount = (newSize + segment - 1) / segment;

    std::vector<SegmentRun> runs(static_cast<std::size_t>(segmentCount));
    runConcurrently(runs.size(), [&](std::size_t i) {
        const std::int64_t begin = static_cast<std::int64_t>(i) * segment;
        const std::int64_t from = std::max<std::int64_t>(0, begin - WARM_UP);
        const std::int64_t guess = std::min(from, oldSize);
        const ScanState start{from, 0, 0, from, guess, guess - from};
        runs[i] =
            runSegment(search, oldContent, newContent, start, std::min(newSize, begin + segment));
    });

    std::vector<ScanStep> steps = std::move(runs[0].steps);
    ScanState state = runs[0].states.back();
    bool finished = runs[0].finished;
    std::size_t next = 1;
    while (!finished) {
        if (next < runs.size()) {
            const SegmentRun& run = runs[next];
            if (const std::optional<std::size_t> joined = run.find(state)) {
                steps.insert(steps.end(),
                             run.steps.begin() + static_cast<std::ptrdiff_t>(*joined + 1),
                             run.steps.end());
                state = run.states.back();
                finished = run.finished;
                ++next;
                continue;
            }
            if (state.lastScan > run.states.back().lastScan) {
                ++next;
                continue;
            }
        }
        // Not joined yet: one more step of the scan from the start.
        ClassicScan scan(search, oldContent, newContent, state);
        const std::optional<ScanStep> step = scan.next();
        if (!step) break;
        steps.push_back(*step);
        state = scan.state();
    }
    return steps;
}

void appendTriple(Bytes& control, const ScanStep& step) {
    std::uint8_t triple[24];
    encodeSignMagnitude(step.diffLength, triple);
    encodeSignMagnitude(step.extraLength, triple + 8);
    encodeSignMagnitude(step.seek, triple + 16);
    control.insert(control.end(), triple, triple + 24);
}

}  // namespace

PatchBlocks findDifferences(ByteView oldContent, ByteView newContent) {
    const SuffixSearch search(oldContent);
    const std::vector<ScanStep> steps = scanAll(search, oldContent, newContent);

    PatchBlocks blocks;
    std::size_t diffSize = 0;
    std::size_t extraSize = 0;
    for (const ScanStep& step : steps) {
        diffSize += static_cast<std::size_t>(step.diffLength);
        extraSize += static_cast<std::size_t>(step.extraLength);
    }
    blocks.control.reserve(steps.size() * 24);
    blocks.diff.resize(diffSize);
    blocks.extra.reserve(extraSize);
    std::uint8_t* diff = blocks.diff.data();
    for (const ScanStep& step : steps) {
        appendTriple(blocks.control, step);
        const std::uint8_t* newBytes = newContent.data() + step.newStart;
        const std::uint8_t* oldBytes = oldContent.data() + step.oldStart;
        for (std::int64_t i = 0; i < step.diffLength; ++i) {
            *diff++ = static_cast<std::uint8_t>(newBytes[i] - oldBytes[i]);
        }
        const std::uint8_t* extra = newBytes + step.diffLength;
        blocks.extra.insert(blocks.extra.end(), extra, extra + step.extraLength);
    }
    return blocks;
}

}  // namespace gdo::bsdiff
