// libFuzzer target for applying hostile patches. An input is a 2-byte little-endian length L,
// then L bytes of old content (fewer if the input ends), then the patch. Applying may only ever
// succeed or throw PatchError.
#include <cstddef>
#include <cstdint>

#include "codec/bsdiff/bsdiff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t declared = data[0] | (std::size_t{data[1]} << 8U);
    const std::size_t oldSize = declared < size - 2 ? declared : size - 2;
    const gdo::ByteView oldContent(data + 2, oldSize);
    const gdo::ByteView patch(data + 2 + oldSize, size - 2 - oldSize);
    try {
        const gdo::Bytes result = gdo::bsdiff::apply(oldContent, patch);
        (void)result;
    } catch (const gdo::bsdiff::PatchError&) {
    }
    return 0;
}
