#include "codec/bzip2/bzip2.hpp"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "codec/bzip2/block_decoder.hpp"
#include "codec/bzip2/format.hpp"
#include "codec/bzip2/move_to_front.hpp"
#include "codec/bzip2/serial_stream.hpp"
#include "codec/bzip2/stream_reader.hpp"
#include "codec/codec_test_data.hpp"
#include "support/bzip2_reading.hpp"
#include "support/temp_dir.hpp"

namespace gdo::bzip2 {
namespace {

using test::randomBytes;

// The stream libbz2's own single-threaded compressor writes.
Bytes libbz2Compress(const Bytes& plain, int level) {
    std::vector<char> out(plain.size() + plain.size() / 100 + 600);
    auto length = static_cast<unsigned int>(out.size());
    char empty = 0;
    char* source =
        plain.empty() ? &empty : reinterpret_cast<char*>(const_cast<std::uint8_t*>(plain.data()));
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &length, source,
                                       static_cast<unsigned int>(plain.size()), level, 0, 0),
              BZ_OK);
    return Bytes(out.begin(), out.begin() + length);
}

Bytes repeated(std::string_view pattern, std::size_t size) {
    Bytes bytes;
    while (bytes.size() < size) bytes.insert(bytes.end(), pattern.begin(), pattern.end());
    bytes.resize(size);
    return bytes;
}

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Sample {
    std::string name;
    Bytes plain;
};

// Inputs that put block ends in every kind of place: inside random data, inside runs that the
// first run-length stage shrinks, at runs of exactly 4 that it grows, at runs longer than 255.
std::vector<Sample> samples() {
    Bytes mixed;
    for (int i = 0; i < 40; ++i) {
        const Bytes noise =
            randomBytes(20000 + static_cast<std::size_t>(i) * 3001, static_cast<std::uint64_t>(i));
        mixed.insert(mixed.end(), noise.begin(), noise.end());
        mixed.insert(mixed.end(), static_cast<std::size_t>(i) * 777 + 1,
                     static_cast<std::uint8_t>(i));
    }
    // Runs of one to six equal bytes begin at every place of a word, among noise.
    Bytes shortRuns;
    for (const std::uint8_t byte : randomBytes(600'000, 12)) {
        shortRuns.push_back(byte);
        if (byte < 24) shortRuns.insert(shortRuns.end(), byte % 6U, byte);
    }
    return {
        {"empty", {}},
        {"one byte", {0x42}},
        {"random, several blocks", randomBytes(2'500'000, 1)},
        {"runs of four, blocks grow", repeated("aaaabbbbccccdddd", 1'900'000)},
        {"runs of three", repeated("aaabbbccc", 2'000'000)},
        {"long runs", repeated(std::string(300, 'x') + std::string(5, 'y'), 3'000'000)},
        {"noise between runs", mixed},
        {"short runs in noise", shortRuns},
    };
}

TEST(Bzip2Compress, WritesExactlyWhatLibbz2WritesAtEveryLevel) {
    for (const Sample& sample : samples()) {
        for (const int level : {1, 9}) {
            SCOPED_TRACE(sample.name + " at level " + std::to_string(level));
            const Bytes ours = compress(sample.plain, level);
            EXPECT_TRUE(ours == libbz2Compress(sample.plain, level));
            EXPECT_TRUE(decompress(ours) == sample.plain);
        }
    }
}

TEST(Bzip2Compress, RefusesLevelsOutsideOneToNine) {
    const Bytes plain = randomBytes(1000, 2);
    EXPECT_THROW(compress(plain, 0), Bzip2Error);
    EXPECT_THROW(compress(plain, 10), Bzip2Error);
}

TEST(Bzip2Decompress, DecodesOnlyTheFirstStreamAndIgnoresWhatFollows) {
    const Bytes first = randomBytes(300'000, 3);
    const Bytes second = randomBytes(1000, 4);
    const Bytes stream = compress(first);
    EXPECT_TRUE(decompress(joined(stream, compress(second))) == first);
    EXPECT_TRUE(decompress(joined(stream, toBytes("trailing garbage"))) == first);
    EXPECT_TRUE(decompress(compress({})).empty());
}

TEST(Bzip2Decompress, FailsOnEverythingThatIsNotACompleteStream) {
    const Bytes stream = compress(randomBytes(50'000, 5));
    Bytes flipped = stream;
    flipped.at(stream.size() / 2) ^= 0x10U;
    Bytes badCombinedCrc = stream;
    badCombinedCrc[stream.size() - 2] ^= 0x01U;
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty", {}},
        {"not bzip2", toBytes("plain text, not compressed")},
        {"header only", toBytes("BZh9")},
        {"bad level digit", joined(toBytes("BZh0"), Bytes(stream.begin() + 4, stream.end()))},
        {"cut after the first block header", Bytes(stream.begin(), stream.begin() + 14)},
        {"cut in the middle",
         Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2))},
        {"cut before the end mark", Bytes(stream.begin(), stream.end() - 8)},
        {"one byte short", Bytes(stream.begin(), stream.end() - 1)},
        {"flipped bit in the data", flipped},
        {"wrong combined CRC", badCombinedCrc},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(decompress(bytes), Bzip2Error);
    }
}

TEST(Bzip2Decompress, ReadsStreamsOfTheReferenceCompressor) {
    test::TempDir dir;
    const Bytes plain = test::textLikeBytes(1'500'000, 6);
    test::writeFile(dir / "plain", plain);
    ASSERT_EQ(test::runProgram({"bzip2", "-9", "-k", (dir / "plain").string()}), 0);
    EXPECT_TRUE(decompress(test::readFile(dir / "plain.bz2")) == plain);
    EXPECT_TRUE(test::readFile(dir / "plain.bz2") == compress(plain));
}

// The lists the block decoder chooses from by processor move their bytes as a plain list does:
// ranks within the first vector, at and across the bounds of vectors, and at the list's end.
template <class List>
void expectMovesOfAPlainList(const std::vector<unsigned>& ranks) {
    std::array<std::uint8_t, 256> start{};
    for (unsigned place = 0; place < start.size(); ++place)
        start[place] = static_cast<std::uint8_t>(place * 7 + 3);
    std::array<std::uint8_t, 256> plain = start;
    List list(start);
    for (const unsigned rank : ranks) {
        SCOPED_TRACE("rank " + std::to_string(rank));
        const std::uint8_t expected = plain[rank];
        std::rotate(plain.begin(), plain.begin() + rank, plain.begin() + rank + 1);
        ASSERT_EQ(list.take(rank), expected);
        ASSERT_EQ(list.first(), expected);
    }
    // Taken in rising order, the ranks read the places as they stand: each move shifts only the
    // places before it.
    for (unsigned place = 0; place < plain.size(); ++place)
        ASSERT_EQ(list.take(place), plain[place]);
}

TEST(Bzip2MoveToFront, EveryListMovesItsBytesAsAPlainListDoes) {
    std::vector<unsigned> ranks = {0,  1,   15,  16,  17,  31,  32,  33,  63, 64,
                                   65, 127, 128, 129, 191, 192, 224, 254, 255};
    const Bytes random = randomBytes(5000, 11);
    ranks.insert(ranks.end(), random.begin(), random.end());
    expectMovesOfAPlainList<MoveToFront>(ranks);
    expectMovesOfAPlainList<VectorMoveToFront>(ranks);
#if defined(GDO_BYTE_SHUFFLE_LIST)
    if (ByteShuffleMoveToFront::runsHere()) expectMovesOfAPlainList<ByteShuffleMoveToFront>(ranks);
#endif
}

// The codec's own block decoder must take every block libbz2 writes, or the speed it exists for
// is silently lost to libbz2.
TEST(Bzip2OwnDecoding, TakesEveryBlockLibbz2WritesAndGivesItsBytes) {
    for (Sample& sample : samples()) {
        sample.plain.resize(std::min<std::size_t>(sample.plain.size(), 1'200'000));
        for (const int level : {1, 9}) {
            SCOPED_TRACE(sample.name + " at level " + std::to_string(level));
            const Bytes stream = libbz2Compress(sample.plain, level);
            const std::size_t room = static_cast<std::size_t>(level) * 100'000;
            BlockDecoder decoder;
            Bytes decoded;
            std::uint64_t bit = format::HEADER_BYTES * 8;
            while (format::bitsAt(stream, bit, format::MAGIC_BITS) == format::BLOCK_MAGIC) {
                ASSERT_TRUE(decoder.read(stream, bit, room));
                Bytes piece(777);
                while (const std::size_t made = decoder.produce(piece)) {
                    decoded.insert(decoded.end(), piece.begin(),
                                   piece.begin() + static_cast<std::ptrdiff_t>(made));
                }
                EXPECT_TRUE(decoder.done());
                EXPECT_EQ(decoder.crc(), decoder.storedCrc());
                bit = decoder.endBit();
            }
            EXPECT_EQ(format::bitsAt(stream, bit, format::MAGIC_BITS), format::END_MAGIC);
            EXPECT_TRUE(decoded == sample.plain);
        }
    }
}

TEST(Bzip2OwnDecoding, ReadsEveryStreamAsLibbz2DoesDownToTheCallThatFails) {
    const Bytes text = libbz2Compress(test::textLikeBytes(250'000, 7), 1);  // three blocks
    // One long block, whose links are followed from several places at once.
    const Bytes longBlock = libbz2Compress(test::textLikeBytes(600'000, 9), 9);
    const auto edited = [](const Bytes& stream, std::size_t at, std::uint8_t mask) {
        Bytes bytes = stream;
        bytes.at(at) ^= mask;
        return bytes;
    };
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"three blocks", text},
        {"no content", libbz2Compress({}, 9)},
        {"runs of exactly four", libbz2Compress(repeated("aaaabbbbccccdddd", 300'000), 9)},
        {"runs longer than 255", libbz2Compress(repeated(std::string(300, 'x') + "y", 900'000), 1)},
        {"every byte value", libbz2Compress(randomBytes(300'000, 8), 9)},
        {"a randomised block", edited(text, 14, 0x80)},
        {"a wrong block checksum", edited(text, 10, 0x01)},
        {"a flipped bit in the data", edited(text, text.size() / 2, 0x10)},
        {"a wrong stream checksum", edited(text, text.size() - 2, 0x01)},
        {"one long block", longBlock},
        {"a flipped bit in a long block", edited(longBlock, longBlock.size() / 3, 0x04)},
        {"another flipped bit in a long block", edited(longBlock, longBlock.size() / 2, 0x20)},
        {"cut in the second block",
         Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(text.size() / 2))},
        {"cut before the end mark", Bytes(text.begin(), text.end() - 8)},
        {"one byte short", Bytes(text.begin(), text.end() - 1)},
        {"bytes after the end mark", joined(text, toBytes("trailing"))},
        {"two streams", joined(text, libbz2Compress(toBytes("second"), 9))},
        {"header only", toBytes("BZh9")},
        {"bad level digit", joined(toBytes("BZh0"), Bytes(text.begin() + 4, text.end()))},
        {"not bzip2", toBytes("plain text")},
        {"empty", {}},
    };
    for (const auto& [name, stream] : cases) {
        for (const std::size_t pieceSize :
             {std::size_t{1}, std::size_t{4093}, std::size_t{1} << 20}) {
            SCOPED_TRACE(name + ", pieces of " + std::to_string(pieceSize));
            const test::Bzip2Reading ours = test::readInPieces<SerialStream>(stream, pieceSize);
            const test::Bzip2Reading libbz2 = test::readInPieces<StreamReader>(stream, pieceSize);
            EXPECT_EQ(ours.error, libbz2.error);
            EXPECT_EQ(ours.failedCall, libbz2.failedCall);
            EXPECT_EQ(ours.bytes.size(), libbz2.bytes.size());
            EXPECT_TRUE(ours == libbz2);
        }
    }
}

}  // namespace
}  // namespace gdo::bzip2
