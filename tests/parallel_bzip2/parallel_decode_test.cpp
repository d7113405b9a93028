#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "codec/bzip2/bzip2.hpp"
#include "codec/bzip2/parallel.hpp"
#include "codec/bzip2/parallel_blocks.hpp"
#include "codec/bzip2/parallel_decoder.hpp"
#include "parallel_bzip2/test_streams.hpp"

namespace gdo::bzip2 {
namespace {

using test::compressWithProgram;
using test::libbz2Compress;
using test::mixedContent;

// What a decoder makes of a stream: its bytes, or the text of its Bzip2Error.
struct Outcome {
    std::optional<Bytes> bytes;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    if (outcome.bytes) {
        *out << outcome.bytes->size() << " bytes";
    } else {
        *out << "Bzip2Error \"" << outcome.error << "\"";
    }
}

Outcome outcomeOf(const std::function<Bytes()>& decode) {
    try {
        return {decode(), ""};
    } catch (const Bzip2Error& error) {
        return {std::nullopt, error.what()};
    }
}

constexpr unsigned THREAD_COUNTS[] = {1, 3, 16};

// The parallel decoders give what the serial one gives, all at once or arriving in pieces, and
// take their own path exactly when `parallelPath` says so.
void expectSameAsSerial(ByteView compressed, bool parallelPath) {
    const Outcome serial = outcomeOf([&] { return decompressSerial(compressed); });
    for (const unsigned threads : THREAD_COUNTS) {
        EXPECT_EQ(outcomeOf([&] { return decompressParallel(compressed, threads); }), serial)
            << threads << " threads";
        EXPECT_EQ(tryDecompressParallel(compressed, threads).has_value(), parallelPath)
            << threads << " threads";
    }
    constexpr std::size_t PIECE = 4093;
    BlockParallelDecoder decoder(compressed.data(), compressed.size(), 3);
    for (std::size_t at = PIECE; at < compressed.size(); at += PIECE) decoder.arrived(at);
    decoder.arrived(compressed.size());
    EXPECT_EQ(decoder.finish().has_value(), parallelPath) << "streamed";
}

const Bytes& tenMegabytes() {
    static const Bytes plain = mixedContent(10'000'000, 1);
    return plain;
}

const Bytes& oneMegabyte() {
    static const Bytes plain = mixedContent(1'000'000, 2);
    return plain;
}

struct ValidCase {
    const char* name;
    std::function<Bytes()> plain;
    std::function<Bytes(ByteView)> compress;
};

TEST(ParallelBzip2, ValidStreamsDecodeBlockParallelAndBitExact) {
    const auto level = [](int n) {
        return [n](ByteView plain) { return libbz2Compress(plain, n); };
    };
    const auto program = [](std::string command) {
        return [command](ByteView plain) { return compressWithProgram(command, plain); };
    };
    const ValidCase cases[] = {
        {"empty content", [] { return Bytes(); }, level(9)},
        {"one block", [] { return mixedContent(50'000, 3); }, level(9)},
        {"one byte", [] { return Bytes{'x'}; }, level(1)},
        {"many blocks at 9", tenMegabytes, level(9)},
        {"many blocks at 1", tenMegabytes, level(1)},
        {"one long run", [] { return Bytes(3'000'000, 'a'); }, level(1)},
        {"false block magic in every block",
         [] { return test::contentSpellingBlockMagic(600'000, 4); }, level(1)},
        {"bzip2 -9 program", tenMegabytes, program("bzip2 -9 -c")},
        {"lbzip2 program", tenMegabytes, program("lbzip2 -9 -c -n 4")},
    };
    for (const ValidCase& test : cases) {
        SCOPED_TRACE(test.name);
        const Bytes plain = test.plain();
        const Bytes compressed = test.compress(plain);
        expectSameAsSerial(compressed, true);
        const auto decoded = tryDecompressParallel(compressed, 4);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(*decoded == plain) << decoded->size() << " bytes, not " << plain.size();
    }
}

TEST(ParallelBzip2, CraftedContentReallyPutsAFalseMagicInsideTheBlock) {
    // Magic, block checksum, randomised flag and origin pointer come before the bitmaps.
    constexpr std::uint64_t FALSE_MAGIC_BIT = 32 + 48 + 32 + 1 + 24;
    const Bytes compressed = libbz2Compress(test::contentSpellingBlockMagic(600'000, 4), 1);
    const auto markers = blocks::scanMarkers(compressed, 0, compressed.size());
    ASSERT_GE(markers.size(), 3u);
    EXPECT_EQ(markers[0].bit, 32u);
    EXPECT_EQ(markers[1].bit, FALSE_MAGIC_BIT);
    EXPECT_FALSE(markers[1].endOfStream);
}

struct Damage {
    const char* name;
    std::function<Bytes(Bytes, const std::vector<blocks::Marker>&)> apply;
};

Bytes flipBit(Bytes data, std::uint64_t bit) {
    data[bit / 8] = static_cast<std::uint8_t>(data[bit / 8] ^ (0x80u >> (bit % 8)));
    return data;
}

Bytes cutAt(Bytes data, std::size_t size) {
    data.resize(size);
    return data;
}

TEST(ParallelBzip2, DamagedStreamsFailWithTheSerialError) {
    const Bytes intact = libbz2Compress(oneMegabyte(), 1);
    const auto markers = blocks::scanMarkers(intact, 0, intact.size());
    ASSERT_GE(markers.size(), 5u);
    ASSERT_TRUE(markers.back().endOfStream);
    const std::uint64_t end = markers.back().bit;
    using Markers = std::vector<blocks::Marker>;
    const Damage damages[] = {
        {"empty input", [](Bytes, const Markers&) { return Bytes(); }},
        {"header alone", [](Bytes data, const Markers&) { return cutAt(std::move(data), 4); }},
        {"level digit 0",
         [](Bytes data, const Markers&) {
             data[3] = '0';
             return data;
         }},
        {"no header",
         [](Bytes data, const Markers&) {
             data[0] = 'C';
             return data;
         }},
        {"cut in half",
         [](Bytes data, const Markers&) {
             const std::size_t half = data.size() / 2;  // before the move: arguments have no order
             return cutAt(std::move(data), half);
         }},
        {"cut before the end magic",
         [end](Bytes data, const Markers&) { return cutAt(std::move(data), end / 8); }},
        {"cut in the stream checksum",
         [end](Bytes data, const Markers&) { return cutAt(std::move(data), (end + 64) / 8); }},
        {"last byte missing",
         [](Bytes data, const Markers&) {
             const std::size_t allButOne = data.size() - 1;
             return cutAt(std::move(data), allButOne);
         }},
        {"block checksum flipped",
         [](Bytes data, const Markers& m) { return flipBit(std::move(data), m[2].bit + 48 + 7); }},
        {"block data flipped",
         [](Bytes data, const Markers& m) {
             return flipBit(std::move(data), (m[2].bit + m[3].bit) / 2);
         }},
        {"block magic damaged",
         [](Bytes data, const Markers& m) { return flipBit(std::move(data), m[3].bit + 20); }},
        {"end magic damaged",
         [end](Bytes data, const Markers&) { return flipBit(std::move(data), end + 10); }},
        {"stream checksum flipped",
         [end](Bytes data, const Markers&) { return flipBit(std::move(data), end + 48 + 31); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const Bytes damaged = damage.apply(intact, markers);
        EXPECT_FALSE(outcomeOf([&] { return decompressSerial(damaged); }).bytes.has_value());
        expectSameAsSerial(damaged, false);
    }
}

TEST(ParallelBzip2, WhatFollowsTheFirstStreamIsTreatedAsSerialTreatsIt) {
    const Bytes first = libbz2Compress(oneMegabyte(), 1);
    const Bytes second = libbz2Compress(mixedContent(300'000, 9), 9);
    const auto joined = [](Bytes a, ByteView b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Bytes cases[] = {
        joined(first, second),
        joined(first, asBytes("trailing bytes")),
        joined(first, ByteView(second).first(second.size() / 2)),
        compressWithProgram("pbzip2 -9 -c -p4", tenMegabytes()),
    };
    for (const Bytes& compressed : cases) {
        SCOPED_TRACE(compressed.size());
        expectSameAsSerial(compressed, true);
    }
}

}  // namespace
}  // namespace gdo::bzip2
