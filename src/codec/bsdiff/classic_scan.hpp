#pragma once

#include <cstdint>
#include <optional>

#include "codec/bsdiff/suffix_search.hpp"
#include "common/bytes.hpp"

namespace gdo::bsdiff {

// Everything the classic scan carries from one control triple to the next.
struct ScanState {
    std::int64_t scan = 0;
    std::int64_t length = 0;
    std::int64_t position = 0;
    std::int64_t lastScan = 0;
    std::int64_t lastPosition = 0;
    std::int64_t lastOffset = 0;

    bool operator==(const ScanState&) const = default;
};

// One control triple with the places its diff and extra bytes come from.
struct ScanStep {
    std::int64_t newStart;  // diff bytes start here in the new content, then the extra bytes
    std::int64_t oldStart;  // and here in the old content
    std::int64_t diffLength;
    std::int64_t extraLength;
    std::int64_t seek;
};

// The classic bsdiff approximate-match scan, one triple at a time: it looks for the next exact
// match that beats the current alignment by more than 8 bytes, extends the previous match
// forwards and the new one backwards while at least half of the bytes agree, and splits any
// overlap where it scores best.
class ClassicScan {
public:
    ClassicScan(const SuffixSearch& search, ByteView oldContent, ByteView newContent,
                const ScanState& start);

    // The next triple, or nothing once the whole new content is covered.
    std::optional<ScanStep> next();

    const ScanState& state() const { return state_; }

private:
    const SuffixSearch& search_;
    ByteView old_;
    ByteView new_;
    ScanState state_;
};

}  // namespace gdo::bsdiff
