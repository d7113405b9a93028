#include "codec/bzip2/parallel.hpp"

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "codec/bzip2/bzip2.hpp"
#include "codec/bzip2/parallel_decoder.hpp"

namespace gdo::bzip2 {

unsigned resolveThreads(unsigned threads) {
    if (threads != 0) return threads;
#ifdef __linux__
    // A process held to some processors (taskset, a container's cpuset) gains nothing from more
    // workers than it may run at once, and each one holds a decoder's few megabytes.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return static_cast<unsigned>(std::max(CPU_COUNT(&allowed), 1));
    }
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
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
