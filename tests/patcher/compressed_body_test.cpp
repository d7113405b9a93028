// A spilled compressed body read through its decoder holds only the stretch the decoding is at,
// whatever its size.
#include "patcher/compressed_body.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <random>

#include "codec/bzip2/bzip2.hpp"
#include "support/resident_pages.hpp"
#include "support/temp_dir.hpp"

namespace gdo {
namespace {

constexpr std::size_t PLAIN_BYTES = std::size_t{12} << 20;
// The block the decoding is at and those being cut out for it, and the stretch behind them
// not yet let go of: a few megabytes, where the whole body is more than twelve.
constexpr std::size_t MOST_RESIDENT_BYTES = std::size_t{4} << 20;

Bytes incompressible(std::size_t size) {
    std::mt19937 random(29);
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

struct Decoding {
    const char* name;
    std::function<std::unique_ptr<bzip2::ReadAheadReader>(ByteView, bzip2::InputPages*)> open;
};

void PrintTo(const Decoding& decoding, std::ostream* out) {
    *out << decoding.name;
}

class SpilledBodyDecoding : public ::testing::TestWithParam<Decoding> {};

TEST_P(SpilledBodyDecoding, HoldsOnlyTheStretchBeingDecoded) {
    static const Bytes plain = incompressible(PLAIN_BYTES);
    static const Bytes compressed = bzip2::compress(plain);
    test::TempDir dir;
    CompressedBody body(dir.path(), std::size_t{64} << 10);
    for (std::size_t at = 0; at < compressed.size(); at += 512'000) {
        body.append(ByteView(compressed)
                        .subspan(at, std::min<std::size_t>(512'000, compressed.size() - at)));
    }
    const ByteView spilled = body.bytes();
    ASSERT_EQ(spilled.size(), compressed.size());

    const auto reader = GetParam().open(spilled, &body);
    std::size_t mostResident = test::residentBytes(spilled);
    Bytes decoded;
    Bytes chunk(std::size_t{1} << 20);
    while (const std::size_t got = reader->read(chunk)) {
        decoded.insert(decoded.end(), chunk.begin(),
                       chunk.begin() + static_cast<std::ptrdiff_t>(got));
        mostResident = std::max(mostResident, test::residentBytes(spilled));
    }
    reader->expectEnd();
    EXPECT_TRUE(decoded == plain);
    EXPECT_LE(mostResident, MOST_RESIDENT_BYTES) << "of " << spilled.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    EachDecoding, SpilledBodyDecoding,
    ::testing::Values(Decoding{"BlockParallel",
                               [](ByteView bytes, bzip2::InputPages* pages) {
                                   return std::make_unique<bzip2::ReadAheadReader>(
                                       bytes, std::size_t{48} << 20, 2, pages);
                               }},
                      Decoding{"Serial",
                               [](ByteView bytes, bzip2::InputPages* pages) {
                                   return std::make_unique<bzip2::ReadAheadReader>(
                                       bytes, bzip2::SERIAL_DECODING, pages);
                               }}),
    [](const ::testing::TestParamInfo<Decoding>& decoding) { return decoding.param.name; });

}  // namespace
}  // namespace gdo
