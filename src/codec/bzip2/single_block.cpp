#include "codec/bzip2/single_block.hpp"

#include <bzlib.h>

#include <climits>
#include <string>

#include "codec/bzip2/bzip2.hpp"

namespace gdo::bzip2 {

Bytes compressWithLibbz2(ByteView plain, int level) {
    // libbz2's documented bound for the output: 1% more than the input plus 600 bytes.
    const std::size_t bound = plain.size() + plain.size() / 100 + 600;
    if (bound > UINT_MAX) throw Bzip2Error("bzip2 block input too large");
    Bytes out(bound);
    auto outLength = static_cast<unsigned int>(bound);
    // libbz2 takes a non-const input pointer but never writes through it, and refuses a null
    // one even for empty input.
    static char emptyInput = 0;
    char* source = plain.empty() ? &emptyInput
                                 : reinterpret_cast<char*>(const_cast<std::uint8_t*>(plain.data()));
    const int result =
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &outLength, source,
                                 static_cast<unsigned int>(plain.size()), level, 0, 0);
    if (result != BZ_OK) {
        throw Bzip2Error("bzip2 compression failed (libbz2 error " + std::to_string(result) + ")");
    }
    out.resize(outLength);
    out.shrink_to_fit();
    return out;
}

}  // namespace gdo::bzip2
