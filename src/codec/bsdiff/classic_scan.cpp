#include "codec/bsdiff/classic_scan.hpp"

namespace gdo::bsdiff {

ClassicScan::ClassicScan(const SuffixSearch& search, ByteView oldContent, ByteView newContent,
                         const ScanState& start)
    : search_(search), old_(oldContent), new_(newContent), state_(start) {}

std::optional<ScanStep> ClassicScan::next() {
    const auto oldSize = static_cast<std::int64_t>(old_.size());
    const auto newSize = static_cast<std::int64_t>(new_.size());
    auto oldAt = [this](std::int64_t i) { return old_[static_cast<std::size_t>(i)]; };
    auto newAt = [this](std::int64_t i) { return new_[static_cast<std::size_t>(i)]; };
    auto& [scan, length, position, lastScan, lastPosition, lastOffset] = state_;

    while (scan < newSize) {
        std::int64_t oldScore = 0;
        std::int64_t scored = scan += length;
        for (; scan < newSize; ++scan) {
            const SuffixSearch::Match match =
                search_.longestMatch(new_.subspan(static_cast<std::size_t>(scan)));
            length = match.length;
            position = match.position;
            for (; scored < scan + length; ++scored) {
                if (scored + lastOffset < oldSize && oldAt(scored + lastOffset) == newAt(scored))
                    ++oldScore;
            }
            if ((length == oldScore && length != 0) || length > oldScore + 8) break;
            if (scan + lastOffset < oldSize && oldAt(scan + lastOffset) == newAt(scan)) --oldScore;
        }
        if (length == oldScore && scan != newSize) continue;

        std::int64_t score = 0;
        std::int64_t bestScore = 0;
        std::int64_t forward = 0;
        for (std::int64_t i = 0; lastScan + i < scan && lastPosition + i < oldSize;) {
            if (oldAt(lastPosition + i) == newAt(lastScan + i)) ++score;
            ++i;
            if (score * 2 - i > bestScore * 2 - forward) {
                bestScore = score;
                forward = i;
            }
        }
        std::int64_t backward = 0;
        if (scan < newSize) {
            score = 0;
            bestScore = 0;
            for (std::int64_t i = 1; scan >= lastScan + i && position >= i; ++i) {
                if (oldAt(position - i) == newAt(scan - i)) ++score;
                if (score * 2 - i > bestScore * 2 - backward) {
                    bestScore = score;
                    backward = i;
                }
            }
        }
        if (lastScan + forward > scan - backward) {
            const std::int64_t overlap = (lastScan + forward) - (scan - backward);
            score = 0;
            bestScore = 0;
            std::int64_t split = 0;
            for (std::int64_t i = 0; i < overlap; ++i) {
                if (newAt(lastScan + forward - overlap + i) ==
                    oldAt(lastPosition + forward - overlap + i))
                    ++score;
                if (newAt(scan - backward + i) == oldAt(position - backward + i)) --score;
                if (score > bestScore) {
                    bestScore = score;
                    split = i + 1;
                }
            }
            forward += split - overlap;
            backward -= split;
        }

        const ScanStep step{lastScan, lastPosition, forward,
                            (scan - backward) - (lastScan + forward),
                            (position - backward) - (lastPosition + forward)};
        lastScan = scan - backward;
        lastPosition = position - backward;
        lastOffset = position - scan;
        return step;
    }
    return std::nullopt;
}

}  // namespace gdo::bsdiff
