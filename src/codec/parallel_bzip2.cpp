#include "codec/parallel_bzip2.hpp"

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "codec/bzip2.hpp"
#include "codec/parallel_bzip2_blocks.hpp"
#include "codec/parallel_bzip2_pool.hpp"

namespace gdo::bzip2 {
namespace {

using blocks::CRC_BITS;
using blocks::HEADER_BYTES;
using blocks::MAGIC_BITS;
using blocks::Marker;

// How many markers past a block's start are tried as its end when the next one is a false
// magic inside the block. Real data almost never holds one; crafted data can hold a few.
constexpr std::size_t MAX_MARKERS_PER_BLOCK = 4;

// One piece per block marker, up to the next marker. The reader checks every guess made here.
std::vector<PlannedBlock> planBlocks(const std::vector<Marker>& markers) {
    std::vector<PlannedBlock> plan;
    for (std::size_t k = 0; k + 1 < markers.size(); ++k) {
        if (!markers[k].endOfStream) plan.push_back({markers[k].bit, markers[k + 1].bit});
    }
    return plan;
}

// Appends a decoded block. The output's final size is unknown, and growing a vector copies all it
// holds, which near the end doubles the memory in use. So once a sixteenth of the input is
// behind, the output grows straight to twice what the compression ratio so far predicts: the
// part of that capacity never written costs address space, not memory.
void appendGrowing(Bytes& out, const Bytes& block, std::uint64_t bitsRead,
                   std::uint64_t totalBits) {
    const std::size_t needed = out.size() + block.size();
    if (needed > out.capacity()) {
        std::size_t target = std::max(needed, 2 * out.capacity());
        if (bitsRead * 16 >= totalBits) {
            const double predicted = static_cast<double>(needed) * static_cast<double>(totalBits) /
                                     static_cast<double>(bitsRead);
            target = std::max(target, static_cast<std::size_t>(2 * predicted));
        }
        out.reserve(target);
    }
    out.insert(out.end(), block.begin(), block.end());
}

std::uint32_t rotateLeft1(std::uint32_t value) {
    return (value << 1) | (value >> 31);
}

// Walks the first stream block by block, taking each block from the pool where the plan guessed
// its bounds right, and checks what serial decoding checks between the blocks. As in `decompress`,
// whatever follows the first stream's end is not looked at.
class BlockJoiner {
public:
    BlockJoiner(ByteView data, std::vector<Marker> markers, unsigned threads)
        : data_(data),
          level_(data[HEADER_BYTES - 1]),
          markers_(std::move(markers)),
          pool_(data, level_, planBlocks(markers_), threads) {}

    std::optional<Bytes> run() {
        std::uint64_t bit = HEADER_BYTES * 8;
        std::uint32_t combinedCrc = 0;
        for (;;) {
            const auto marker = markerAt(bit);
            if (!marker) return std::nullopt;
            if (markers_[*marker].endOfStream) break;
            const auto end = appendBlock(*marker);
            if (!end) return std::nullopt;
            combinedCrc = rotateLeft1(combinedCrc) ^ crcAfterMagicAt(bit);
            bit = *end;
        }
        if (bit + MAGIC_BITS + CRC_BITS > totalBits() || crcAfterMagicAt(bit) != combinedCrc) {
            return std::nullopt;
        }
        return std::move(out_);
    }

private:
    std::uint64_t totalBits() const { return std::uint64_t{data_.size()} * 8; }

    // The checksum that follows a magic at `bit`: a block's own, or the stream's combined one.
    std::uint32_t crcAfterMagicAt(std::uint64_t bit) const {
        return static_cast<std::uint32_t>(blocks::bitsAt(data_, bit + MAGIC_BITS, CRC_BITS));
    }

    std::optional<std::size_t> markerAt(std::uint64_t bit) const {
        const auto found = std::lower_bound(
            markers_.begin(), markers_.end(), bit,
            [](const Marker& marker, std::uint64_t wanted) { return marker.bit < wanted; });
        if (found == markers_.end() || found->bit != bit) return std::nullopt;
        return static_cast<std::size_t>(found - markers_.begin());
    }

    // Decodes the block at marker `first` and appends it; returns where it ends. The pool's
    // piece is the block when it decodes; otherwise a false magic split the block, and the
    // markers after the next one are tried here as its end.
    std::optional<std::uint64_t> appendBlock(std::size_t first) {
        const std::uint64_t begin = markers_[first].bit;
        const auto& plan = pool_.plan();
        while (nextPlanned_ < plan.size() && plan[nextPlanned_].beginBit < begin) ++nextPlanned_;
        // Every block marker but the last starts a planned piece.
        if (nextPlanned_ == plan.size()) return std::nullopt;
        if (pool_.take(nextPlanned_++, block_)) return appended(plan[nextPlanned_ - 1].endBit);
        for (std::size_t span = 2; span <= MAX_MARKERS_PER_BLOCK && first + span < markers_.size();
             ++span) {
            const std::uint64_t end = markers_[first + span].bit;
            if (blocks::decodeWrappedBlock(blocks::wrapBlock(data_, begin, end, level_), block_)) {
                return appended(end);
            }
        }
        return std::nullopt;
    }

    std::uint64_t appended(std::uint64_t end) {
        appendGrowing(out_, block_, end, totalBits());
        return end;
    }

    ByteView data_;
    std::uint8_t level_;
    std::vector<Marker> markers_;
    BlockDecodePool pool_;
    std::size_t nextPlanned_ = 0;
    Bytes block_;
    Bytes out_;
};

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

}  // namespace

std::optional<Bytes> tryDecompressParallel(ByteView compressed, unsigned threads) {
    if (!blocks::isStreamHeader(compressed, 0)) return std::nullopt;
    threads = resolveThreads(threads);
    return BlockJoiner(compressed, blocks::scanMarkersParallel(compressed, threads), threads).run();
}

Bytes decompressParallel(ByteView compressed, unsigned threads) {
    if (auto decoded = tryDecompressParallel(compressed, threads)) return std::move(*decoded);
    return decompress(compressed);
}

}  // namespace gdo::bzip2
