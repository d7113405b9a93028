// Feeds arbitrary bytes to the block-parallel decoder and to the serial one:
// all must give the same bytes or the same Bzip2Error text, and the parallel path must never
// claim a result that the serial decoder does not give.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "codec/bzip2/bzip2.hpp"
#include "codec/bzip2/parallel.hpp"

namespace {

struct Outcome {
    std::optional<gdo::Bytes> bytes;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

template <class Decode>
Outcome outcomeOf(Decode decode) {
    try {
        return {decode(), ""};
    } catch (const gdo::bzip2::Bzip2Error& error) {
        return {std::nullopt, error.what()};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const gdo::ByteView input(data, size);
    const Outcome serial = outcomeOf([&] { return gdo::bzip2::decompressSerial(input); });
    const Outcome parallel = outcomeOf([&] { return gdo::bzip2::decompressParallel(input, 3); });
    if (!(serial == parallel)) std::abort();
    const auto direct = gdo::bzip2::tryDecompressParallel(input, 2);
    if (direct && direct != serial.bytes) std::abort();
    return 0;
}
