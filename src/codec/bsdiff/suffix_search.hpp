#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.hpp"

namespace gdo::bsdiff {

// The sorted suffixes of one content, and the search of the longest prefix of some other
// bytes that occurs in it.
class SuffixSearch {
public:
    struct Match {
        std::int64_t position = 0;  // where in the content the match starts
        std::int64_t length = 0;
    };

    // Sorts the suffixes of `content`, which must stay alive and unchanged, and be shorter
    // than 2 GiB.
    explicit SuffixSearch(ByteView content);

    // A longest match of a prefix of `pattern` among the suffixes. Between the two neighbours
    // that a binary search ends on, the longer match wins, the later one on a tie.
    Match longestMatch(ByteView pattern) const;

    // Releases the suffix order early; longestMatch must not be called afterwards.
    void release();

private:
    std::int64_t commonPrefix(std::int64_t suffix, ByteView pattern, std::int64_t from) const;

    ByteView content_;
    std::vector<std::int32_t> order_;
};

}  // namespace gdo::bsdiff
