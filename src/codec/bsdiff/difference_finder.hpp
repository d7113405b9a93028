#pragma once

#include "common/bytes.hpp"

namespace gdo::bsdiff {

// The three uncompressed parts of a patch: the control triples (diff length, extra length, old
// seek; 24 bytes each), the bytewise differences, and the bytes new content adds.
struct PatchBlocks {
    Bytes control;
    Bytes diff;
    Bytes extra;
};

// Finds, by the classic approximate-match scan over the sorted suffixes of `oldContent`, the
// blocks that turn `oldContent` into `newContent`.
PatchBlocks findDifferences(ByteView oldContent, ByteView newContent);

}  // namespace gdo::bsdiff
