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

struct StreamingDecompressor::State {
    Bytes received;
    std::function<void(ByteView)> onDecoded;
    std::size_t handedOver = 0;  // decoded bytes given to `onDecoded`
    std::optional<BlockParallelDecoder> decoder;
};

StreamingDecompressor::StreamingDecompressor(std::size_t expectedSize, unsigned threads,
                                             std::function<void(ByteView)> onDecoded)
    : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.received.reserve(expectedSize);
    state.onDecoded = std::move(onDecoded);
    std::function<void(ByteView)> onJoined;
    if (state.onDecoded) {
        onJoined = [&state](ByteView block) {
            state.handedOver += block.size();
            state.onDecoded(block);
        };
    }
    state.decoder.emplace(state.received.data(), expectedSize, resolveThreads(threads),
                          std::move(onJoined));
}

StreamingDecompressor::~StreamingDecompressor() = default;

void StreamingDecompressor::feed(ByteView piece) {
    Bytes& received = state_->received;
    // More than was announced would move the bytes under the workers: the rest is serial.
    if (received.capacity() - received.size() < piece.size()) state_->decoder.reset();
    received.insert(received.end(), piece.begin(), piece.end());
    if (state_->decoder) state_->decoder->arrived(received.size());
}

const Bytes& StreamingDecompressor::received() const {
    return state_->received;
}

Bytes StreamingDecompressor::finish() {
    if (state_->decoder) {
        auto decoded = state_->decoder->finish();
        state_->decoder.reset();
        if (decoded) return std::move(*decoded);
    }
    Bytes decoded = decompressSerial(state_->received);
    // Blocks joined before the parallel decoding gave up are the start of this same result.
    if (state_->onDecoded && state_->handedOver < decoded.size()) {
        state_->onDecoded(ByteView(decoded).subspan(state_->handedOver));
    }
    return decoded;
}

}  // namespace gdo::bzip2
