#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "codec/bzip2/format.hpp"
#include "codec/bzip2/parallel_blocks.hpp"

namespace gdo::bzip2::blocks {
namespace {

using format::bitsAt;
using format::BLOCK_MAGIC;
using format::END_MAGIC;
using format::MAGIC_BITS;

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(random());
    return out;
}

void putBits(Bytes& data, std::uint64_t bit, std::uint64_t value, unsigned count) {
    for (unsigned k = 0; k < count; ++k) {
        const std::uint64_t at = bit + k;
        const auto mask = static_cast<std::uint8_t>(0x80u >> (at % 8));
        if ((value >> (count - 1 - k)) & 1) {
            data[at / 8] = static_cast<std::uint8_t>(data[at / 8] | mask);
        } else {
            data[at / 8] = static_cast<std::uint8_t>(data[at / 8] & ~mask);
        }
    }
}

TEST(MarkerScan, FindsBothMagicsAtEveryBitOffsetIncludingTheEdges) {
    constexpr std::size_t SIZE = 64;
    constexpr std::uint64_t LAST_START = SIZE * 8 - MAGIC_BITS;
    for (const bool endOfStream : {false, true}) {
        for (const std::uint64_t bit : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{7},
                                        std::uint64_t{80}, std::uint64_t{83}, std::uint64_t{86},
                                        std::uint64_t{87}, LAST_START - 1, LAST_START}) {
            Bytes data = randomBytes(SIZE, 7);
            putBits(data, bit, endOfStream ? END_MAGIC : BLOCK_MAGIC, MAGIC_BITS);
            const std::vector<Marker> expected = {{bit, endOfStream}};
            EXPECT_EQ(scanMarkers(data, 0, SIZE), expected) << "bit " << bit;
            EXPECT_EQ(bitsAt(data, bit, MAGIC_BITS), endOfStream ? END_MAGIC : BLOCK_MAGIC);
        }
    }
}

TEST(MarkerScan, MagicCutByTheEndOfTheDataIsNoMarker) {
    Bytes data = randomBytes(16, 3);
    putBits(data, 16 * 8 - MAGIC_BITS, BLOCK_MAGIC, MAGIC_BITS);
    data.pop_back();
    EXPECT_TRUE(scanMarkers(data, 0, data.size()).empty());
}

TEST(MarkerScan, SlicesOverThreadsFindWhatOneScanFinds) {
    // Magics planted across the borders of the slices that four threads scan.
    constexpr std::size_t SIZE = 5 * 1000 * 1000 + 17;
    Bytes data = randomBytes(SIZE, 11);
    const std::size_t slice = (SIZE + 3) / 4;
    std::vector<Marker> planted;
    // Per border: how many bytes before it the magic starts, and at which bit of that byte.
    constexpr std::array<std::pair<std::uint64_t, std::uint64_t>, 3> PLACES = {
        {{3, 3}, {1, 7}, {0, 0}}};
    for (std::size_t k = 1; k < 4; ++k) {
        const auto [back, shift] = PLACES[k - 1];
        const std::uint64_t bit = (k * slice - back) * 8 + shift;
        putBits(data, bit, k % 2 ? END_MAGIC : BLOCK_MAGIC, MAGIC_BITS);
        planted.push_back({bit, k % 2 == 1});
    }
    const auto whole = scanMarkers(data, 0, SIZE);
    EXPECT_EQ(scanMarkersParallel(data, 0, SIZE, 4), whole);
    for (const Marker& marker : planted) {
        EXPECT_NE(std::find(whole.begin(), whole.end(), marker), whole.end()) << marker.bit;
    }
}

}  // namespace
}  // namespace gdo::bzip2::blocks
