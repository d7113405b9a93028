#include "codec/bzip2/read_ahead.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/bzip2/stream_reader.hpp"
#include "parallel_bzip2/test_streams.hpp"

namespace gdo::bzip2 {
namespace {

using test::libbz2Compress;
using test::mixedContent;

// Both readers go through the same calls: reads of `pieces` bytes each, then the end check.
// The outcome is every byte read and the text of the first Bzip2Error.
template <typename Reader>
std::pair<Bytes, std::string> readThrough(Reader& reader, const std::vector<std::size_t>& pieces) {
    Bytes read;
    try {
        for (const std::size_t piece : pieces) {
            Bytes part(piece);
            reader.readExactly(part);
            read.insert(read.end(), part.begin(), part.end());
        }
        reader.expectEnd();
    } catch (const Bzip2Error& error) {
        return {read, error.what()};
    }
    return {read, ""};
}

// Pieces that cross block boundaries at odd places and add up to `total`.
std::vector<std::size_t> piecesOf(std::size_t total) {
    std::vector<std::size_t> pieces;
    for (std::size_t size = 1; total > 0; size = size * 7 + 3) {
        pieces.push_back(std::min(size % 1'500'000 + 1, total));
        total -= pieces.back();
    }
    return pieces;
}

Bytes concatenated(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A non-negative patch header or control number: eight bytes, least significant first.
void putNumber(Bytes& out, std::size_t value) {
    for (int i = 0; i < 8; ++i, value >>= 8U)
        out.push_back(static_cast<std::uint8_t>(value & 0xFFU));
}

const Bytes& multiBlockPlain() {
    static const Bytes plain = mixedContent(3'000'000, 11);
    return plain;
}

TEST(ReadAheadReader, ValidStreamsAreReadBlockParallelToTheEnd) {
    struct Case {
        std::string name;
        Bytes plain;
        int level;
    };
    const std::vector<Case> cases = {
        {"many blocks", multiBlockPlain(), 9},
        {"many small blocks", mixedContent(1'000'000, 12), 1},
        {"a false block magic inside a block", test::contentSpellingBlockMagic(600'000, 4), 1},
        {"one block", mixedContent(40'000, 13), 9},
        {"no bytes", {}, 9},
    };
    for (const auto& [name, plain, level] : cases) {
        SCOPED_TRACE(name);
        const Bytes compressed = libbz2Compress(plain, level);
        ReadAheadReader reader(compressed, SIZE_MAX, 4);
        const auto [read, error] = readThrough(reader, piecesOf(plain.size()));
        EXPECT_EQ(error, "");
        EXPECT_TRUE(read == plain);
        EXPECT_TRUE(reader.blockParallel());
    }
}

TEST(ReadAheadReader, ATightMemoryBudgetStillReadsEveryBlock) {
    const Bytes compressed = libbz2Compress(multiBlockPlain(), 1);
    ReadAheadReader reader(compressed, 0, 4);
    const auto [read, error] = readThrough(reader, piecesOf(multiBlockPlain().size()));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(read == multiBlockPlain());
    EXPECT_TRUE(reader.blockParallel());
}

// Runs of 200 to 255 equal bytes: each small block decodes to megabytes, so blocks decoding
// ahead of a slow reader soon want more room than the budget holds.
Bytes longRuns(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        out.insert(out.end(), 200 + random() % 56, static_cast<std::uint8_t>(random()));
    }
    out.resize(size);
    return out;
}

// Reads in place to the end, slowly at first, taking at most a varying number of bytes at once.
Bytes readInPlaceSlowly(ReadAheadReader& reader, std::size_t total) {
    Bytes read;
    for (std::size_t most = 1; read.size() < total; most = most * 5 % 700'001 + 1) {
        const ByteView bytes = reader.readInPlace(std::min(most, total - read.size()));
        read.insert(read.end(), bytes.begin(), bytes.end());
        if (read.size() < 3'000'000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader.expectEnd();
    return read;
}

// However tightly the budget makes blocks ahead of a slow reader wait for room, every byte
// comes once and in order, read in place.
TEST(ReadAheadReader, BlocksWaitingForRoomStillDeliverEveryByteInPlace) {
    const Bytes plain = longRuns(24'000'000, 17);
    const Bytes compressed = libbz2Compress(plain, 1);
    for (const std::size_t budget : {std::size_t{0}, std::size_t{2} << 20, std::size_t{5} << 20,
                                     std::size_t{9} << 20, SIZE_MAX}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        ReadAheadReader reader(compressed, budget, 4);
        EXPECT_TRUE(readInPlaceSlowly(reader, plain.size()) == plain);
        EXPECT_TRUE(reader.blockParallel());
    }
    ReadAheadReader serial(compressed, SERIAL_DECODING);
    EXPECT_TRUE(readInPlaceSlowly(serial, plain.size()) == plain);
}

// How the patcher reads: block-parallel, and again serially from the start when the parallel
// reading reports that bytes it handed out were not vouched for.
std::pair<Bytes, std::string> readAsThePatcherDoes(ByteView compressed,
                                                   const std::vector<std::size_t>& pieces) {
    try {
        ReadAheadReader ahead(compressed, SIZE_MAX, 4);
        return readThrough(ahead, pieces);
    } catch (const UnconfirmedBytesError&) {
        ReadAheadReader serial(compressed, SERIAL_DECODING);
        return readThrough(serial, pieces);
    }
}

// Every way a stream can be wrong gives what serial reading gives: the same bytes up to the
// same Bzip2Error.
TEST(ReadAheadReader, DamagedOrMisfittingStreamsFailAsSerialReadingDoes) {
    const Bytes& plain = multiBlockPlain();
    const Bytes valid = libbz2Compress(plain, 9);
    Bytes flippedMiddle = valid;
    flippedMiddle.at(valid.size() / 2) ^= 0x10U;
    Bytes flippedCrc = valid;
    flippedCrc[valid.size() - 2] ^= 0x01U;
    struct Case {
        std::string name;
        Bytes compressed;
        std::size_t readTotal;
    };
    const std::vector<Case> cases = {
        {"a damaged middle block", flippedMiddle, plain.size()},
        {"a damaged stream checksum", flippedCrc, plain.size()},
        {"cut inside the last block", Bytes(valid.begin(), valid.end() - 5000), plain.size()},
        {"cut inside the end mark", Bytes(valid.begin(), valid.end() - 7), plain.size()},
        {"bytes after the end mark", concatenated(valid, {'x'}), plain.size()},
        {"a second stream after the first", concatenated(valid, libbz2Compress({}, 9)),
         plain.size()},
        {"read past the end", valid, plain.size() + 1},
        {"end expected too early", valid, plain.size() - 1},
        {"no stream header", Bytes(valid.begin() + 4, valid.end()), plain.size()},
        {"empty", {}, plain.size()},
    };
    for (const auto& [name, compressed, readTotal] : cases) {
        SCOPED_TRACE(name);
        const auto pieces = piecesOf(readTotal);
        StreamReader serial(compressed);
        const auto expected = readThrough(serial, pieces);
        const auto outcome = readAsThePatcherDoes(compressed, pieces);
        EXPECT_NE(expected.second, "");
        EXPECT_EQ(outcome.second, expected.second);
        EXPECT_TRUE(outcome.first == expected.first);
    }
}

// The three streams of a patch as apply reads them: large ones decode block by block in
// parallel all the way to their end marks, and the patch applies.
TEST(ReadAheadReader, APatchsLargeBlocksTakeTheBlockParallelPath) {
    const Bytes oldContent = mixedContent(2'000'000, 14);
    const Bytes diff = mixedContent(2'000'000, 15);
    const Bytes extra = mixedContent(2'500'000, 16);
    Bytes control;
    for (const std::size_t number : {diff.size(), extra.size(), std::size_t{0}}) {
        putNumber(control, number);
    }
    const Bytes blocks[] = {compress(control), compress(diff), compress(extra)};
    const Bytes* plains[] = {&control, &diff, &extra};
    Bytes patch = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0'};
    for (const std::size_t number :
         {blocks[0].size(), blocks[1].size(), diff.size() + extra.size()}) {
        putNumber(patch, number);
    }
    for (const Bytes& block : blocks) patch.insert(patch.end(), block.begin(), block.end());

    std::size_t at = 32;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        const ByteView block = ByteView(patch).subspan(at, blocks[i].size());
        at += blocks[i].size();
        ReadAheadReader reader(block);
        const auto [read, error] = readThrough(reader, piecesOf(plains[i]->size()));
        EXPECT_EQ(error, "");
        EXPECT_TRUE(read == *plains[i]);
        EXPECT_TRUE(reader.blockParallel());
    }

    Bytes expected(diff.size() + extra.size());
    for (std::size_t i = 0; i < diff.size(); ++i)
        expected[i] = static_cast<std::uint8_t>(oldContent[i] + diff[i]);
    std::copy(extra.begin(), extra.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(diff.size()));
    EXPECT_TRUE(bsdiff::apply(oldContent, patch) == expected);
}

}  // namespace
}  // namespace gdo::bzip2
