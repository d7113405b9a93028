#include "codec/bsdiff/suffix_search.hpp"

#include <divsufsort.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/error.hpp"

namespace gdo::bsdiff {

SuffixSearch::SuffixSearch(ByteView content) : content_(content), order_(content.size()) {
    if (content.empty()) return;
    if (divsufsort(content.data(), order_.data(), static_cast<saidx_t>(content.size())) != 0) {
        throw Error("suffix sorting failed");
    }
}

void SuffixSearch::release() {
    std::vector<std::int32_t>().swap(order_);
}

// The length of the common prefix of the suffix at `suffix` and `pattern`, both known to agree
// on their first `from` bytes.
std::int64_t SuffixSearch::commonPrefix(std::int64_t suffix, ByteView pattern,
                                        std::int64_t from) const {
    const std::uint8_t* a = content_.data() + suffix;
    const std::uint8_t* b = pattern.data();
    const auto limit =
        static_cast<std::size_t>(std::min(static_cast<std::int64_t>(content_.size()) - suffix,
                                          static_cast<std::int64_t>(pattern.size())));
    auto i = static_cast<std::size_t>(from);
    for (; i + 8 <= limit; i += 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little) {
                return static_cast<std::int64_t>(i) + std::countr_zero(x ^ y) / 8;
            } else {
                return static_cast<std::int64_t>(i) + std::countl_zero(x ^ y) / 8;
            }
        }
    }
    while (i < limit && a[i] == b[i]) ++i;
    return static_cast<std::int64_t>(i);
}

SuffixSearch::Match SuffixSearch::longestMatch(ByteView pattern) const {
    const auto size = static_cast<std::int64_t>(order_.size());
    if (size == 0) return {};
    // The search runs over the suffix order with the empty suffix in front, as the classic
    // sort produces it, so that ties between equally long matches fall the same way.
    auto suffixAt = [&](std::int64_t rank) {
        return rank == 0 ? size : order_[static_cast<std::size_t>(rank - 1)];
    };
    // Every suffix between two others shares at least the shorter of their common prefixes
    // with the pattern, so each probe may skip that many bytes.
    std::int64_t low = 0;
    std::int64_t high = size;
    std::int64_t lowPrefix = 0;
    std::int64_t highPrefix = 0;
    bool lowKnown = false;
    bool highKnown = false;
    while (high - low >= 2) {
        const std::int64_t middle = low + (high - low) / 2;
        // Both possible next probes, fetched while this one is compared: the search is bound
        // by memory latency.
        __builtin_prefetch(order_.data() + (low + (middle - low) / 2));
        __builtin_prefetch(order_.data() + (middle + (high - middle) / 2));
        const std::int64_t suffix = suffixAt(middle);
        const std::int64_t common = commonPrefix(suffix, pattern, std::min(lowPrefix, highPrefix));
        const std::int64_t comparable =
            std::min(size - suffix, static_cast<std::int64_t>(pattern.size()));
        // A suffix that agrees with the pattern over the shorter of the two counts as not
        // smaller, as the classic search decides.
        if (common < comparable && content_[static_cast<std::size_t>(suffix + common)] <
                                       pattern[static_cast<std::size_t>(common)]) {
            low = middle;
            lowPrefix = common;
            lowKnown = true;
        } else {
            high = middle;
            highPrefix = common;
            highKnown = true;
        }
    }
    const std::int64_t lowSuffix = suffixAt(low);
    const std::int64_t highSuffix = suffixAt(high);
    if (!lowKnown) lowPrefix = commonPrefix(lowSuffix, pattern, 0);
    if (!highKnown) highPrefix = commonPrefix(highSuffix, pattern, 0);
    if (lowPrefix > highPrefix) return {lowSuffix, lowPrefix};
    return {highSuffix, highPrefix};
}

}  // namespace gdo::bsdiff
