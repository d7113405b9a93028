#pragma once

#include <cstdint>
#include <vector>

#include "codec/bsdiff/sign_magnitude.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/bzip2/stream_join.hpp"
#include "common/bytes.hpp"

namespace gdo::test {

// A BSDIFF40 patch that makes `newSize` zero bytes from any old content, as extra bytes: a few
// kilobytes however large the content it declares. The zeros are compressed a stretch at a
// time and the stretches joined, so that making it takes no memory of the declared size.
inline Bytes zeroPatch(std::uint64_t newSize) {
    constexpr std::uint64_t STRETCH = std::uint64_t{32} << 20;  // one bzip2 block of zeros
    const Bytes whole = bzip2::compress(Bytes(STRETCH), 9);
    std::vector<Bytes> blocks(newSize / STRETCH, whole);
    if (newSize % STRETCH != 0) blocks.push_back(bzip2::compress(Bytes(newSize % STRETCH), 9));
    const Bytes extra = bzip2::joinSingleBlockStreams(blocks, 9);

    Bytes triple(24);
    bsdiff::encodeSignMagnitude(static_cast<std::int64_t>(newSize), triple.data() + 8);
    const Bytes control = bzip2::compress(triple, 9);
    const Bytes diff = bzip2::compress({}, 9);

    Bytes patch = toBytes("BSDIFF40");
    patch.resize(32);
    bsdiff::encodeSignMagnitude(static_cast<std::int64_t>(control.size()), patch.data() + 8);
    bsdiff::encodeSignMagnitude(static_cast<std::int64_t>(diff.size()), patch.data() + 16);
    bsdiff::encodeSignMagnitude(static_cast<std::int64_t>(newSize), patch.data() + 24);
    for (const Bytes* block : {&control, &diff, &extra})
        patch.insert(patch.end(), block->begin(), block->end());
    return patch;
}

}  // namespace gdo::test
