#include "codec/bzip2/bzip2.hpp"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <string>

#include "codec/codec_test_data.hpp"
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
    return {
        {"empty", {}},
        {"one byte", {0x42}},
        {"random, several blocks", randomBytes(2'500'000, 1)},
        {"runs of four, blocks grow", repeated("aaaabbbbccccdddd", 1'900'000)},
        {"runs of three", repeated("aaabbbccc", 2'000'000)},
        {"long runs", repeated(std::string(300, 'x') + std::string(5, 'y'), 3'000'000)},
        {"noise between runs", mixed},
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

}  // namespace
}  // namespace gdo::bzip2
