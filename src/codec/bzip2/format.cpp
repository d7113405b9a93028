#include "codec/bzip2/format.hpp"

#include <algorithm>

namespace gdo::bzip2::format {

bool isStreamHeader(ByteView data, std::size_t offset) {
    return offset <= data.size() && data.size() - offset >= HEADER_BYTES && data[offset] == 'B' &&
           data[offset + 1] == 'Z' && data[offset + 2] == 'h' && data[offset + 3] >= '1' &&
           data[offset + 3] <= '9';
}

std::uint64_t bitsAt(ByteView data, std::uint64_t bit, unsigned count) {
    const std::uint64_t firstByte = bit / 8;
    std::uint64_t window = 0;
    for (std::uint64_t k = firstByte; k < firstByte + 8; ++k) {
        window = (window << 8) | (k < data.size() ? data[k] : 0u);
    }
    return (window << (bit % 8)) >> (64 - count);
}

void BitWriter::copy(ByteView source, std::uint64_t beginBit, std::uint64_t count) {
    const auto first = static_cast<std::size_t>(beginBit / 8);
    const auto wholeBytes = static_cast<std::size_t>(count / 8);
    const auto shift = static_cast<unsigned>(beginBit % 8);
    // The next 8 bits of the source from byte `k` on.
    const auto sourceByte = [&](std::size_t k) {
        return shift == 0 ? source[k]
                          : static_cast<std::uint8_t>((source[k] << shift) |
                                                      (source[k + 1] >> (8 - shift)));
    };
    if (shift == 0 && pendingBits_ == 0) {
        out_ = std::copy_n(source.data() + first, wholeBytes, out_);
    } else if (pendingBits_ == 0) {
        for (std::size_t k = first; k < first + wholeBytes; ++k) *out_++ = sourceByte(k);
    } else {
        for (std::size_t k = first; k < first + wholeBytes; ++k) put(sourceByte(k), 8);
    }
    const auto tailBits = static_cast<unsigned>(count % 8);
    if (tailBits > 0) put(bitsAt(source, beginBit + wholeBytes * 8, tailBits), tailBits);
}

}  // namespace gdo::bzip2::format
