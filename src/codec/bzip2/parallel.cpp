#include "codec/bzip2/parallel.hpp"

#include "codec/bzip2/bzip2.hpp"
#include "codec/bzip2/parallel_decoder.hpp"
#include "platform/platform.hpp"

namespace gdo::bzip2 {

unsigned resolveThreads(unsigned threads) {
    // Each worker holds a decoder's few megabytes: no more of them than may run at once.
    return threads != 0 ? threads : platform::usableProcessorCount();
}

std::optional<Bytes> tryDecompressParallel(ByteView compressed, unsigned threads) {
    BlockParallelDecoder decoder(compressed.data(), compressed.size(), resolveThreads(threads));
    decoder.arrived(compressed.size());
    return decoder.finish();
}

Bytes decompressParallel(ByteView compressed, unsigned threads) {
    if (auto decoded = tryDecompressParallel(compressed, threads)) return std::move(*decoded);
    return decompressSerial(compressed);
}

}  // namespace gdo::bzip2
