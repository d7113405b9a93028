#include "codec/bzip2/block_decoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "codec/bzip2/format.hpp"
#include "codec/bzip2/move_to_front.hpp"

namespace gdo::bzip2 {
namespace {

constexpr unsigned MAX_CODE_BITS = 20;
constexpr unsigned LOOKUP_BITS = 10;  // codes this short are found with one look-up
constexpr unsigned MAX_GROUPS = 6;
constexpr std::size_t MAX_SELECTORS = 18002;  // what libbz2 keeps
constexpr unsigned GROUP_SYMBOLS = 50;
constexpr unsigned MAX_ALPHABET = 258;
constexpr unsigned RUN_B = 1;             // the higher of the two symbols that spell a run's length
constexpr unsigned MAX_RUN_SYMBOLS = 21;  // libbz2 refuses a run of more
constexpr std::size_t FIRST_ROOM = 16 * 1024;  // bytes of a block, grown as it goes
// A block's links are followed from several places at once once its table outgrows a core's own
// cache: each step is then a wait on memory, and independent steps wait together.
constexpr std::size_t CHAINED_WALK_BYTES = 128 * 1024;
constexpr unsigned CHAINS = 16;       // going at once
constexpr unsigned MOST_CHAINS = 64;  // started in all
constexpr unsigned FREE_PLACE_ATTEMPTS = 8;
constexpr std::size_t CHAIN_PIECE_BYTES = 512;      // a chain's bytes go in pieces of an arena
constexpr std::uint32_t CHAIN_START = 0x80000000U;  // above any link, whose place has 20 bits
constexpr std::uint32_t WALKED = 0x40000000U;       // a place a chain has passed
constexpr std::uint32_t LINK_PLACE = 0x0FFFFFFFU;

// CRC-32 most significant bit first (polynomial 0x04C11DB7), by eight bytes at a time: table k
// holds each byte's remainder followed by k zero bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;
constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc << 1) ^ ((crc & 0x80000000U) ? 0x04C11DB7U : 0);
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t before = tables[k - 1][byte];
            tables[k][byte] = (before << 8) ^ tables[0][before >> 24];
        }
    }
    return tables;
}
constexpr CrcTables CRC_TABLES = makeCrcTables();

std::uint32_t loadBigEndian32(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
           (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]};
}

std::uint32_t updateCrc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size) {
    const auto& t = CRC_TABLES;
    for (; size >= 8; size -= 8, bytes += 8) {
        const std::uint32_t word = crc ^ loadBigEndian32(bytes);
        crc = t[7][word >> 24] ^ t[6][(word >> 16) & 0xFF] ^ t[5][(word >> 8) & 0xFF] ^
              t[4][word & 0xFF] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    }
    for (; size > 0; --size, ++bytes) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *bytes];
    return crc;
}

// The bits of `data` from a given bit on, most significant first, held 56 or more at a time.
// Bits past its end read as zero and are counted, so that a block that runs off its data is
// told apart afterwards.
class BitReader {
public:
    BitReader(ByteView data, std::uint64_t bit)
        : next_(data.data() + std::min<std::uint64_t>(bit / 8, data.size())),
          end_(data.data() + data.size()),
          base_(data.data()) {
        refill();
        if (bit / 8 < data.size()) skip(static_cast<unsigned>(bit % 8));
    }

    // The next `count` bits (1 to 56), not taken.
    std::uint64_t peek(unsigned count) {
        if (held_ < count) refill();
        return window_ >> (64 - count);
    }
    void skip(unsigned count) {
        window_ <<= count;
        held_ -= count;
    }
    std::uint64_t take(unsigned count) {
        const std::uint64_t bits = peek(count);
        skip(count);
        return bits;
    }
    bool takeBit() { return take(1) != 0; }

    // Bits read so far, past the data's end included.
    std::uint64_t position() const {
        return (static_cast<std::uint64_t>(next_ - base_) + padded_) * 8 - held_;
    }
    bool ranOver() const { return position() > static_cast<std::uint64_t>(end_ - base_) * 8; }

private:
    void refill() {
        if (end_ - next_ >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, next_, sizeof word);
            if constexpr (std::endian::native == std::endian::little)
                word = __builtin_bswap64(word);
            window_ |= word >> held_;
            next_ += (63 - held_) >> 3;
            held_ |= 56;
            return;
        }
        while (held_ <= 56) {
            std::uint64_t byte = 0;
            if (next_ < end_) {
                byte = *next_++;
            } else {
                ++padded_;
            }
            window_ |= byte << (56 - held_);
            held_ += 8;
        }
    }

    const std::uint8_t* next_;
    const std::uint8_t* end_;
    const std::uint8_t* base_;
    std::size_t padded_ = 0;
    std::uint64_t window_ = 0;  // the next bits from its top; only `held_` of them are read
    unsigned held_ = 0;
};

// One group's prefix code, canonical as bzip2 assigns it: codes of each length in the order of
// their symbols, shorter lengths first.
struct PrefixCode {
    // A code of at most LOOKUP_BITS: its symbol shifted by 5, and its length; 0 for the prefix
    // of a longer code.
    std::array<std::uint16_t, 1U << LOOKUP_BITS> lookup;
    std::array<std::uint32_t, MAX_CODE_BITS + 2> first;   // the first code of each length
    std::array<std::uint32_t, MAX_CODE_BITS + 2> count;   // how many codes have it
    std::array<std::uint32_t, MAX_CODE_BITS + 2> offset;  // where in `sorted` they begin
    std::array<std::uint16_t, MAX_ALPHABET> sorted;       // the symbols in the order of codes
    unsigned longest;

    // False unless `lengths` make a complete prefix code.
    bool build(const std::uint8_t* lengths, unsigned symbols) {
        count.fill(0);
        std::uint32_t kraft = 0;  // in units of the longest code's share
        longest = 0;
        for (unsigned s = 0; s < symbols; ++s) {
            ++count[lengths[s]];
            kraft += std::uint32_t{1} << (MAX_CODE_BITS - lengths[s]);
            longest = std::max<unsigned>(longest, lengths[s]);
        }
        if (kraft != std::uint32_t{1} << MAX_CODE_BITS) return false;
        std::uint32_t code = 0;
        std::uint32_t at = 0;
        for (unsigned length = 1; length <= MAX_CODE_BITS; ++length) {
            first[length] = code;
            offset[length] = at;
            code = (code + count[length]) << 1;
            at += count[length];
        }
        std::array<std::uint32_t, MAX_CODE_BITS + 2> placed = offset;
        for (unsigned s = 0; s < symbols; ++s)
            sorted[placed[lengths[s]]++] = static_cast<std::uint16_t>(s);
        std::size_t filled = 0;
        for (unsigned length = 1; length <= std::min(longest, LOOKUP_BITS); ++length) {
            const std::size_t span = std::size_t{1} << (LOOKUP_BITS - length);
            for (std::uint32_t k = 0; k < count[length]; ++k) {
                const auto entry = static_cast<std::uint16_t>(
                    (unsigned{sorted[offset[length] + k]} << 5) | length);
                std::fill_n(lookup.begin() + static_cast<std::ptrdiff_t>(filled), span, entry);
                filled += span;
            }
        }
        std::fill(lookup.begin() + static_cast<std::ptrdiff_t>(filled), lookup.end(), 0);
        return true;
    }

    // The next symbol; -1 for none (only a code that is not complete has none).
    int decode(BitReader& bits) const {
        const std::uint16_t entry =
            lookup[bits.peek(MAX_CODE_BITS) >> (MAX_CODE_BITS - LOOKUP_BITS)];
        if ((entry & 31U) != 0) {
            bits.skip(entry & 31U);
            return entry >> 5;
        }
        for (unsigned length = LOOKUP_BITS + 1; length <= longest; ++length) {
            const auto code = static_cast<std::uint32_t>(bits.peek(length));
            if (code - first[length] < count[length]) {
                bits.skip(length);
                return sorted[offset[length] + code - first[length]];
            }
        }
        return -1;
    }
};

// How a block's symbols are coded: the prefix code of each group, which group each stretch of
// GROUP_SYMBOLS symbols uses, and the symbol that ends the block.
struct BlockCoding {
    std::array<PrefixCode, MAX_GROUPS> codes;
    std::vector<std::uint8_t> selectors;
    unsigned endOfBlock = 0;
};

// What a block's symbols spell, in the order the block's bytes sort in.
struct SortedBytes {
    std::size_t size = 0;
    std::array<std::uint32_t, 256> counts{};  // of each byte
};

// Reads a block's symbols up to its end and puts each byte they spell through the move-to-front
// list `front` into the low 8 bits of the next entry of the block's table. `makeRoom(wanted,
// kept)` gives the table with room for `wanted` entries, the first `kept` kept, or none when the
// block may not hold so many; `makeRoom(0, 0)` gives it as it stands. False for anything an
// encoder does not write.
template <class Front, class MakeRoom>
[[gnu::always_inline]] inline bool readBytesFrom(BitReader& bits, const BlockCoding& coding,
                                                 Front front, const MakeRoom& makeRoom,
                                                 SortedBytes& sorted) {
    std::array<std::uint32_t, 256> counts{};
    std::size_t size = 0;
    std::span<std::uint32_t> table = makeRoom(0, 0);
    std::uint32_t* tt = table.data();
    std::size_t capacity = table.size();
    const auto grow = [&](std::size_t wanted) {
        table = makeRoom(wanted, size);
        tt = table.data();
        capacity = table.size();
        return !table.empty();
    };
    std::size_t selector = 0;
    unsigned groupLeft = 0;
    const PrefixCode* code = nullptr;
    std::uint32_t run = 0;  // the run of the front byte being summed
    unsigned runSymbols = 0;
    for (;;) {
        if (groupLeft == 0) {
            if (selector == coding.selectors.size() || bits.ranOver()) return false;
            code = &coding.codes[coding.selectors[selector++]];
            groupLeft = GROUP_SYMBOLS;
        }
        --groupLeft;
        const int symbol = code->decode(bits);
        if (symbol < 0) return false;
        if (symbol <= static_cast<int>(RUN_B)) {
            if (runSymbols == MAX_RUN_SYMBOLS) return false;
            run += static_cast<std::uint32_t>(symbol + 1) << runSymbols;
            ++runSymbols;
            continue;
        }
        if (runSymbols > 0) {
            if (size + run > capacity && !grow(size + run)) return false;
            const std::uint8_t byte = front.first();
            std::fill_n(tt + size, run, byte);
            counts[byte] += run;
            size += run;
            run = 0;
            runSymbols = 0;
        }
        if (symbol == static_cast<int>(coding.endOfBlock)) break;
        if (size == capacity && !grow(size + 1)) return false;
        const std::uint8_t byte = front.take(static_cast<unsigned>(symbol) - 1);
        ++counts[byte];
        tt[size++] = byte;
    }
    sorted.size = size;
    sorted.counts = counts;
    return true;
}

// The same from a copy of `source`, written back at the end: the table's growth is a call that
// could reach the reader, so the reader itself would be stored and loaded again at every symbol,
// and each symbol's bits would wait on the last one's store.
template <class Front, class MakeRoom>
[[gnu::always_inline]] inline bool readBytes(BitReader& source, const BlockCoding& coding,
                                             Front front, const MakeRoom& makeRoom,
                                             SortedBytes& sorted) {
    BitReader bits = source;
    const bool read = readBytesFrom(bits, coding, front, makeRoom, sorted);
    source = bits;
    return read;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define GDO_VECTOR_LISTS
// The same, compiled for 32-byte vectors, with the list that moves in them.
template <class MakeRoom>
[[gnu::target("avx2")]] bool readBytesWithVectors(BitReader& bits, const BlockCoding& coding,
                                                  const std::array<std::uint8_t, 256>& used,
                                                  const MakeRoom& makeRoom, SortedBytes& sorted) {
    return readBytes(bits, coding, VectorMoveToFront(used), makeRoom, sorted);
}

bool processorHasVectors() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

#if defined(GDO_BYTE_SHUFFLE_LIST)
// The same, compiled for 64-byte vectors, with the list that stays in them.
template <class MakeRoom>
[[GDO_BYTE_SHUFFLE_TARGET]] bool readBytesWithByteShuffles(
    BitReader& bits, const BlockCoding& coding, const std::array<std::uint8_t, 256>& used,
    const MakeRoom& makeRoom, SortedBytes& sorted) {
    return readBytes(bits, coding, ByteShuffleMoveToFront(used), makeRoom, sorted);
}
#endif

// The same with the fastest list this processor runs.
template <class MakeRoom>
bool readBytesWithFastestList(BitReader& bits, const BlockCoding& coding,
                              const std::array<std::uint8_t, 256>& used, const MakeRoom& makeRoom,
                              SortedBytes& sorted) {
#if defined(GDO_BYTE_SHUFFLE_LIST)
    if (ByteShuffleMoveToFront::runsHere())
        return readBytesWithByteShuffles(bits, coding, used, makeRoom, sorted);
#endif
#if defined(GDO_VECTOR_LISTS)
    if (processorHasVectors()) return readBytesWithVectors(bits, coding, used, makeRoom, sorted);
#endif
    return readBytes(bits, coding, MoveToFront(used), makeRoom, sorted);
}

// The first buffer of a decoder without a cache, kept by its thread for the next small stream:
// freeing one of this size makes the allocator tidy its free lists, at more cost than decoding
// a small file.
constexpr std::size_t SPARE_BYTES = FIRST_ROOM * sizeof(std::uint32_t);
thread_local ScratchBuffer spare;

}  // namespace

BlockDecoder::~BlockDecoder() {
    giveBack(std::move(buffer_));
}

ScratchBuffer BlockDecoder::take(std::size_t bytes) {
    if (cache_ != nullptr) return cache_->acquire(bytes);
    if (bytes <= SPARE_BYTES && spare.data) return std::exchange(spare, {});
    bytes = std::max(bytes, SPARE_BYTES);
    return {std::make_unique_for_overwrite<std::uint8_t[]>(bytes), bytes};
}

void BlockDecoder::giveBack(ScratchBuffer buffer) {
    if (!buffer.data) return;
    if (cache_ != nullptr) {
        cache_->release(std::move(buffer));
    } else if (buffer.capacity == SPARE_BYTES && !spare.data) {
        spare = std::move(buffer);
    }
}

void BlockDecoder::grow(std::size_t entries, std::size_t kept) {
    ScratchBuffer larger = take(entries * sizeof(std::uint32_t));
    if (kept > 0) std::memcpy(larger.data.get(), buffer_.data.get(), kept * sizeof(std::uint32_t));
    giveBack(std::exchange(buffer_, std::move(larger)));
    // The buffer holds nothing but these integers, and comes aligned for them from new[].
    tt_ = reinterpret_cast<std::uint32_t*>(buffer_.data.get());
    ttSize_ = buffer_.capacity / sizeof(std::uint32_t);
}

bool BlockDecoder::read(ByteView data, std::uint64_t bit, std::size_t room) {
    left_ = runLeft_ = 0;
    equal_ = 0;
    walked_ = nullptr;
    crc_ = 0xFFFFFFFFU;
    return readSymbols(data, bit, room);
}

bool BlockDecoder::readSymbols(ByteView data, std::uint64_t bit, std::size_t room) {
    BitReader bits(data, bit);
    if (bits.take(24) != (format::BLOCK_MAGIC >> 24) ||
        bits.take(24) != (format::BLOCK_MAGIC & 0xFFFFFF))
        return false;
    storedCrc_ = static_cast<std::uint32_t>(bits.take(32));
    if (bits.takeBit()) return false;  // randomised: no encoder of this century writes it
    const auto origin = static_cast<std::size_t>(bits.take(24));

    std::array<std::uint8_t, 256> used{};  // the bytes in use, in order
    unsigned inUse = 0;
    const auto ranges = static_cast<unsigned>(bits.take(16));
    for (unsigned range = 0; range < 16; ++range) {
        if ((ranges & (0x8000U >> range)) == 0) continue;
        const auto within = static_cast<unsigned>(bits.take(16));
        for (unsigned k = 0; k < 16; ++k) {
            if (within & (0x8000U >> k)) used[inUse++] = static_cast<std::uint8_t>(range * 16 + k);
        }
    }
    if (inUse == 0) return false;
    const unsigned symbols = inUse + 2;

    const auto groups = static_cast<unsigned>(bits.take(3));
    if (groups < 2 || groups > MAX_GROUPS) return false;
    const auto selectorCount = static_cast<std::size_t>(bits.take(15));
    if (selectorCount == 0 || selectorCount > MAX_SELECTORS) return false;
    BlockCoding coding;
    coding.endOfBlock = inUse + 1;
    coding.selectors.resize(selectorCount);
    std::array<std::uint8_t, MAX_GROUPS> order{0, 1, 2, 3, 4, 5};
    for (std::uint8_t& selector : coding.selectors) {
        unsigned rank = 0;
        while (bits.takeBit()) {
            if (++rank >= groups) return false;
        }
        const std::uint8_t group = order[rank];
        std::memmove(order.data() + 1, order.data(), rank);
        order[0] = group;
        selector = group;
        if (bits.ranOver()) return false;
    }

    for (unsigned g = 0; g < groups; ++g) {
        std::array<std::uint8_t, MAX_ALPHABET> lengths{};
        auto length = static_cast<int>(bits.take(5));
        for (unsigned s = 0; s < symbols; ++s) {
            for (;;) {
                if (length < 1 || length > static_cast<int>(MAX_CODE_BITS)) return false;
                if (!bits.takeBit()) break;
                length += bits.takeBit() ? -1 : 1;
            }
            lengths[s] = static_cast<std::uint8_t>(length);
        }
        if (bits.ranOver() || !coding.codes[g].build(lengths.data(), symbols)) return false;
    }

    // Room for `wanted` bytes, within the block's.
    const auto makeRoom = [this, room](std::size_t wanted,
                                       std::size_t kept) -> std::span<std::uint32_t> {
        if (wanted > room) return {};
        if (wanted > ttSize_) {
            // A pool's decoder takes a whole block's room at once: its buffers are recycled.
            const std::size_t first = cache_ != nullptr ? room : FIRST_ROOM;
            grow(std::min(room, std::max({wanted, ttSize_ * 2, first})), kept);
        }
        return {tt_, ttSize_};
    };
    SortedBytes sorted;
    if (!readBytesWithFastestList(bits, coding, used, makeRoom, sorted)) return false;
    const std::size_t size = sorted.size;
    const std::array<std::uint32_t, 256>& counts = sorted.counts;
    std::uint32_t* const tt = tt_;
    if (bits.ranOver() || origin >= size) return false;
    endBit_ = bits.position();

    // Each byte's link to the one after it in the block's original order.
    std::array<std::uint32_t, 256> next{};
    for (std::uint32_t byte = 0, sum = 0; byte < 256; ++byte) {
        next[byte] = sum;
        sum += counts[byte];
    }
    left_ = size;
    if (size < CHAINED_WALK_BYTES) {
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint32_t byte = tt[i] & 0xFFU;
            tt[next[byte]++] |= static_cast<std::uint32_t>(i << 8);
        }
        position_ = tt[origin] >> 8;
        return true;
    }
    // A long block's bytes are set aside first, so that each entry is written once rather than
    // read and written again: it takes, with its link, the byte of the place the link goes to.
    // Followed from the origin itself, each step then gives the byte of the place it goes to,
    // the block's bytes from its start.
    ScratchBuffer arena = take(size + MOST_CHAINS * CHAIN_PIECE_BYTES);
    std::uint8_t* const bytes = arena.data.get();
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(tt[i]);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint32_t byte = bytes[i];
        tt[next[byte]++] = static_cast<std::uint32_t>(i << 8) | byte;
    }
    position_ = static_cast<std::uint32_t>(origin);
    walkInChains(size, std::move(arena));
    return true;
}

// The block's bytes are the links followed `size` times from `position_`. Chains start there and
// at places spread over the block, each marked in the table, and step in turn, each until it
// meets a marked place: on one cycle through every place, which any block an encoder wrote has,
// the chains taken in the order they meet are that walk. A chain that ends gives way to one from
// a place no chain has passed, so that CHAINS of them wait on memory together nearly to the end
// (started at fixed places only, the last few would walk a third of the block alone). Otherwise
// the table is left as it was for the walk a byte at a time.
void BlockDecoder::walkInChains(std::size_t size, ScratchBuffer arena) {
    struct Chain {
        std::uint32_t start = 0;
        std::uint32_t met = 0;  // the marked place it ended at
        std::vector<std::uint8_t*> pieces;
        std::size_t length = 0;
    };
    struct Going {
        unsigned chain = 0;
        std::uint32_t at = 0;
        std::uint8_t* write = nullptr;
        std::uint8_t* pieceEnd = nullptr;
    };
    std::array<Chain, MOST_CHAINS> chains;
    std::array<Going, CHAINS> going;
    unsigned started = 0;
    unsigned goingCount = 0;
    std::uint32_t* tt = tt_;
    std::uint8_t* free = arena.data.get();
    // Every place belongs to one chain at most, and each chain leaves one piece part filled at
    // most, so the pieces never outrun the arena.
    const auto newPiece = [&free, &chains](Going& chain) {
        chains[chain.chain].pieces.push_back(free);
        chain.write = free;
        chain.pieceEnd = free + CHAIN_PIECE_BYTES;
        free += CHAIN_PIECE_BYTES;
    };
    const auto start = [&](Going& chain, std::uint32_t place) {
        tt[place] |= CHAIN_START;
        chains[started].start = place;
        chain = {.chain = started++, .at = place};
        newPiece(chain);
    };
    for (unsigned c = 0; c < CHAINS; ++c) {
        const auto place = c == 0 ? position_ : static_cast<std::uint32_t>(c * size / CHAINS);
        if (c == 0 || place != position_) start(going[goingCount++], place);
    }
    // Later chains start at places spread by the golden ratio; a place is free with the chance
    // of the share of the block left to walk.
    std::uint32_t spread = 0;
    const auto freePlace = [&]() -> std::optional<std::uint32_t> {
        for (unsigned attempt = 0; attempt < FREE_PLACE_ATTEMPTS; ++attempt) {
            spread += 0x9E3779B9U;
            const auto place = static_cast<std::uint32_t>((std::uint64_t{spread} * size) >> 32);
            if ((tt[place] & (CHAIN_START | WALKED)) == 0) return place;
        }
        return std::nullopt;
    };
    while (goingCount > 0) {
        for (unsigned g = 0; g < goingCount;) {
            Going& chain = going[g];
            const std::uint32_t link = tt[chain.at];
            Chain& own = chains[chain.chain];
            if ((link & CHAIN_START) != 0 && own.length > 0) {
                own.met = chain.at;
                std::optional<std::uint32_t> place;
                if (started < MOST_CHAINS) place = freePlace();
                if (place) {
                    start(chain, *place);
                    ++g;
                } else {
                    chain = going[--goingCount];
                }
                continue;
            }
            tt[chain.at] = link | WALKED;
            *chain.write++ = static_cast<std::uint8_t>(link);
            ++own.length;
            chain.at = (link & LINK_PLACE) >> 8;
            if (chain.write == chain.pieceEnd) newPiece(chain);
            ++g;
        }
    }

    std::array<unsigned, MOST_CHAINS> order{};
    std::size_t covered = 0;
    unsigned taken = 0;
    for (unsigned c = 0;;) {
        order[taken++] = c;
        covered += chains[c].length;
        const std::uint32_t met = chains[c].met;
        c = 0;
        while (chains[c].start != met) ++c;
        if (c == 0) break;
    }
    if (covered == size) {
        // The links are spent: the bytes take their place.
        auto* bytes = reinterpret_cast<std::uint8_t*>(tt);
        for (unsigned k = 0; k < taken; ++k) {
            const Chain& chain = chains[order[k]];
            std::size_t left = chain.length;
            for (const std::uint8_t* piece : chain.pieces) {
                const std::size_t part = std::min(left, CHAIN_PIECE_BYTES);
                std::memcpy(bytes, piece, part);
                bytes += part;
                left -= part;
            }
        }
        walked_ = reinterpret_cast<const std::uint8_t*>(tt);
    } else {
        for (std::size_t i = 0; i < size; ++i) tt[i] &= ~(CHAIN_START | WALKED);
    }
    giveBack(std::move(arena));
}

std::size_t BlockDecoder::produce(std::span<std::uint8_t> out) {
    // The places walked are kept in locals, as is the rest of the state in `produceWith`: each
    // byte written could alias the decoder's members, which would be stored and loaded again at
    // every byte.
    std::size_t made = 0;
    if (walked_ != nullptr) {
        while (made < out.size()) {
            made += copyWithoutRuns(out.subspan(made));
            if (made == out.size() || exhausted()) break;
            const std::uint8_t* walked = walked_;
            made += produceWith(out.subspan(made, std::min(out.size() - made, BYTE_AT_A_TIME)),
                                [&walked] { return *walked++; });
            walked_ = walked;
        }
    } else {
        const std::uint32_t* tt = tt_;
        std::uint32_t position = position_;
        made = produceWith(out, [&position, tt] {
            const std::uint32_t link = tt[position];
            position = link >> 8;
            return static_cast<std::uint8_t>(link);
        });
        position_ = position;
    }
    crc_ = updateCrc(crc_, out.data(), made);
    return made;
}

std::size_t BlockDecoder::copyWithoutRuns(std::span<std::uint8_t> out) {
    constexpr std::uint64_t ONES = 0x0101010101010101U;
    constexpr std::uint64_t HIGHS = 0x8080808080808080U;
    const std::uint8_t* walked = walked_;
    std::size_t left = left_;
    if (runLeft_ > 0 || equal_ == RUN_START || left <= WORD_BYTES) return 0;
    if (equal_ != 0 && walked[0] == last_) return 0;  // a run may go on from the byte before
    std::size_t made = 0;
    // Eight bytes go as they stand when none of them equals the one after it; the ninth, read
    // for that, is a byte of the block, and the next word starts with it.
    while (left > WORD_BYTES && out.size() - made >= WORD_BYTES) {
        std::uint64_t word = 0;
        std::uint64_t next = 0;
        std::memcpy(&word, walked, WORD_BYTES);
        std::memcpy(&next, walked + 1, WORD_BYTES);
        const std::uint64_t same = word ^ next;  // a zero byte where two bytes side by side match
        if (((same - ONES) & ~same & HIGHS) != 0) break;
        std::memcpy(out.data() + made, &word, WORD_BYTES);
        walked += WORD_BYTES;
        left -= WORD_BYTES;
        made += WORD_BYTES;
    }
    if (made > 0) {
        last_ = walked[-1];
        equal_ = 1;
    }
    walked_ = walked;
    left_ = left;
    return made;
}

// Undoes the run-length coding of the bytes `nextByte` gives, in the block's order.
template <typename NextByte>
std::size_t BlockDecoder::produceWith(std::span<std::uint8_t> out, NextByte nextByte) {
    std::size_t made = 0;
    std::size_t left = left_;
    std::size_t runLeft = runLeft_;
    std::uint8_t last = last_;
    unsigned equal = equal_;
    while (made < out.size()) {
        if (runLeft > 0) {
            const std::size_t take = std::min(runLeft, out.size() - made);
            std::memset(out.data() + made, last, take);
            made += take;
            runLeft -= take;
            continue;
        }
        if (left == 0) break;
        const std::uint8_t byte = nextByte();
        --left;
        if (equal == RUN_START) {  // the count of the run's further copies
            runLeft = byte;
            equal = 0;  // the byte after them begins a new run, whatever it is
            continue;
        }
        if (equal != 0 && byte == last) {
            ++equal;
        } else {
            equal = 1;
            last = byte;
        }
        out[made++] = byte;
    }
    left_ = left;
    runLeft_ = runLeft;
    last_ = last;
    equal_ = equal;
    return made;
}

}  // namespace gdo::bzip2
