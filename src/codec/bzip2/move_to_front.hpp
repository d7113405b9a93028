#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gdo::bzip2 {

// The move-to-front list of a block's bytes in use, kept in memory. Nearly every rank of text
// falls within the first 16 places, which move as one 16-byte vector where the processor has
// them; a deeper rank moves its places as a copy.
class MoveToFront {
public:
    explicit MoveToFront(const std::array<std::uint8_t, 256>& bytes) : list_(bytes) {}

    std::uint8_t first() const { return list_[0]; }

    // The byte at `rank`, moved to the front.
    std::uint8_t take(unsigned rank) {
        const std::uint8_t byte = list_[rank];
#if defined(__SSE2__)
        if (rank < HEAD) {
            auto* const head = reinterpret_cast<__m128i*>(list_.data());
            const __m128i places = _mm_loadu_si128(head);
            const __m128i moved =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(MOVED[rank].data()));
            const __m128i shifted = _mm_and_si128(_mm_slli_si128(places, 1), moved);
            const __m128i kept = _mm_andnot_si128(moved, places);
            _mm_storeu_si128(head,
                             _mm_or_si128(_mm_or_si128(shifted, kept), _mm_cvtsi32_si128(byte)));
            return byte;
        }
#endif
        std::memmove(list_.data() + 1, list_.data(), rank);
        list_[0] = byte;
        return byte;
    }

private:
    static constexpr unsigned HEAD = 16;
    // For each rank, the places up to it, which move.
    static constexpr std::array<std::array<std::uint8_t, HEAD>, HEAD> MOVED = [] {
        std::array<std::array<std::uint8_t, HEAD>, HEAD> masks{};
        for (unsigned rank = 0; rank < HEAD; ++rank) {
            for (unsigned place = 0; place <= rank; ++place) masks[rank][place] = 0xFF;
        }
        return masks;
    }();
    std::array<std::uint8_t, 256> list_;
};

// The same list as eight 32-byte vectors, each of whose places moves or stays at every symbol
// with no branch taken. Content that is compressed already (images, sounds) spreads its ranks
// over the whole list, where a move of the rank's length costs a mispredicted branch and a copy
// whose stores the next symbol's load must wait for. Only worth it in code compiled for 32-byte
// vectors (AVX2): elsewhere each operation here is split into several.
class VectorMoveToFront {
public:
    explicit VectorMoveToFront(const std::array<std::uint8_t, 256>& bytes) {
        std::memcpy(chunks_, bytes.data(), sizeof chunks_);
    }

    std::uint8_t first() const { return chunks_[0][0]; }

    // The byte at `rank`, moved to the front.
    [[gnu::always_inline]] std::uint8_t take(unsigned rank) {
        std::uint8_t byte = 0;
        std::memcpy(&byte, reinterpret_cast<const std::uint8_t*>(chunks_) + rank, 1);
        const Chunk last = Chunk{} + static_cast<std::uint8_t>(rank);  // the last place that moves
        Chunk below = Chunk{} + byte;  // its last byte moves into the next chunk's first place
#pragma GCC unroll 8
        for (unsigned k = 0; k < CHUNKS; ++k) {
            const Chunk places = chunks_[k];
            const Chunk shifted = __builtin_shufflevector(
                below, places, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62);
            const auto moves = reinterpret_cast<Chunk>(
                PLACES + static_cast<std::uint8_t>(k * CHUNK_BYTES) <= last);
            chunks_[k] = (shifted & moves) | (places & ~moves);
            below = places;
        }
        return byte;
    }

private:
    static constexpr unsigned CHUNK_BYTES = 32;
    static constexpr unsigned CHUNKS = 256 / CHUNK_BYTES;
    using Chunk = std::uint8_t __attribute__((vector_size(CHUNK_BYTES)));
    // The places of a chunk's bytes within it.
    static constexpr Chunk PLACES = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                     11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                     22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    Chunk chunks_[CHUNKS];
};

#if defined(__GNUC__) && defined(__x86_64__)
#define GDO_BYTE_SHUFFLE_LIST
#define GDO_BYTE_SHUFFLE_TARGET gnu::target("avx512f,avx512bw,avx512vbmi")

// The same list as four 64-byte vectors that stay in registers, for processors that shuffle
// bytes across a whole vector (AVX-512 VBMI). The byte at a rank is picked out of the registers
// by a shuffle, not read back from memory where the last symbol's move was just stored, so a
// symbol waits only on the shuffles of the one before it.
class ByteShuffleMoveToFront {
public:
    // Whether this processor runs it, asked once.
    static bool runsHere() {
        static const bool runs = __builtin_cpu_supports("avx512vbmi");
        return runs;
    }

    [[GDO_BYTE_SHUFFLE_TARGET]] explicit ByteShuffleMoveToFront(
        const std::array<std::uint8_t, 256>& bytes) {
        for (unsigned k = 0; k < CHUNKS; ++k)
            chunks_[k] = _mm512_loadu_si512(bytes.data() + k * CHUNK_BYTES);
    }

    [[GDO_BYTE_SHUFFLE_TARGET]] std::uint8_t first() const {
        return static_cast<std::uint8_t>(_mm512_cvtsi512_si32(chunks_[0]));
    }

    // The byte at `rank`, moved to the front.
    [[GDO_BYTE_SHUFFLE_TARGET]] std::uint8_t take(unsigned rank) {
        // Broadcast from memory: from a register, it takes the port that every shuffle here
        // queues for.
        const __m512i index = _mm512_set1_epi32(static_cast<int>(RANK_BYTES[rank]));
        // Every place of `byte` holds the byte at the rank: the rank's low 7 bits pick it out of
        // either half of the list, and its high bit picks the half.
        const __m512i low = _mm512_permutex2var_epi8(chunks_[0], index, chunks_[1]);
        const __m512i high = _mm512_permutex2var_epi8(chunks_[2], index, chunks_[3]);
        const __m512i byte = _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
        // Each place up to the rank takes the byte of the place before it, and the front then
        // takes the byte: the shifts need not wait for it.
        const std::uint8_t* const moves = MOVES.data() + (LIST - 1 - rank);
        const __m512i rotate = _mm512_load_si512(ROTATE.data());
        __m512i below = chunks_[0];
#pragma GCC unroll 4
        for (unsigned k = 0; k < CHUNKS; ++k) {
            const __m512i places = chunks_[k];
            chunks_[k] = select(_mm512_loadu_si512(moves + k * CHUNK_BYTES),
                                _mm512_permutex2var_epi8(places, rotate, below), places);
            below = places;
        }
        // Read from there, the moves are those of the first place alone (a mask register would
        // take a shuffle port too).
        chunks_[0] = select(_mm512_loadu_si512(MOVES.data() + LIST - 1), byte, chunks_[0]);
        return static_cast<std::uint8_t>(_mm512_cvtsi512_si32(byte));
    }

private:
    static constexpr unsigned LIST = 256;
    static constexpr unsigned CHUNK_BYTES = 64;
    static constexpr unsigned CHUNKS = LIST / CHUNK_BYTES;
    // Bytes of all ones up to the list's length, then zeros: read from `LIST - 1 - rank` on, the
    // places up to the rank, which move.
    static constexpr std::array<std::uint8_t, 2 * LIST - 1> MOVES = [] {
        std::array<std::uint8_t, 2 * LIST - 1> moves{};
        for (unsigned place = 0; place < LIST; ++place) moves[place] = 0xFF;
        return moves;
    }();

    // Each rank in every byte of a word.
    static constexpr std::array<std::uint32_t, LIST> RANK_BYTES = [] {
        std::array<std::uint32_t, LIST> ranks{};
        for (std::uint32_t rank = 0; rank < LIST; ++rank) ranks[rank] = rank * 0x01010101U;
        return ranks;
    }();

    // `moves` ? `moved` : `kept`, bit by bit.
    [[GDO_BYTE_SHUFFLE_TARGET]] static __m512i select(__m512i moves, __m512i moved, __m512i kept) {
        return _mm512_ternarylogic_epi32(moves, moved, kept, 0xCA);
    }

    // Each place from the place before it; the first from the last place of the vector below.
    alignas(CHUNK_BYTES) static constexpr std::array<std::uint8_t, CHUNK_BYTES> ROTATE = [] {
        std::array<std::uint8_t, CHUNK_BYTES> index{};
        index[0] = 2 * CHUNK_BYTES - 1;
        for (unsigned place = 1; place < CHUNK_BYTES; ++place)
            index[place] = static_cast<std::uint8_t>(place - 1);
        return index;
    }();
    __m512i chunks_[CHUNKS];
};
#endif

}  // namespace gdo::bzip2
