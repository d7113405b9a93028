#include "codec/sha1.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/error.hpp"

namespace gdo::sha1 {
namespace {

struct KnownAnswer {
    std::string message;
    std::string digest;
};

class Sha1KnownAnswer : public ::testing::TestWithParam<KnownAnswer> {};

TEST_P(Sha1KnownAnswer, OneShotAndPiecewiseGiveTheLowercaseDigest) {
    const KnownAnswer& answer = GetParam();
    EXPECT_EQ(hexDigest(asBytes(answer.message)), answer.digest);

    // Pieces of every awkward size give the same digest.
    Hasher hasher;
    const ByteView bytes = asBytes(answer.message);
    for (std::size_t at = 0, piece = 1; at < bytes.size();
         at += piece, piece = piece * 3 % 97 + 1) {
        hasher.update(bytes.subspan(at, std::min(piece, bytes.size() - at)));
    }
    EXPECT_EQ(hasher.hexDigest(), answer.digest);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha1KnownAnswer,
    ::testing::Values(
        KnownAnswer{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        KnownAnswer{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        KnownAnswer{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                    "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        KnownAnswer{std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        KnownAnswer{std::string("\0\xff\x80", 3), "e4bc8a01806054986edd720593bc12f760eca5b9"}));

TEST(Sha1Hasher, RefusesUseAfterTheDigestWasTaken) {
    Hasher hasher;
    hasher.update(asBytes("abc"));
    EXPECT_EQ(hasher.hexDigest(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_THROW(hasher.update(asBytes("more")), Error);
    EXPECT_THROW(hasher.hexDigest(), Error);
}

// A thread's hashers reuse the contexts of those before them, finished or not.
TEST(Sha1Hasher, AHasherAfterOneLeftMidwayOrBesideAnotherStartsAfresh) {
    {
        Hasher abandoned;
        abandoned.update(asBytes("left midway"));
    }
    Hasher first;
    Hasher second;
    first.update(asBytes("ab"));
    second.update(asBytes(""));
    first.update(asBytes("c"));
    EXPECT_EQ(first.hexDigest(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(second.hexDigest(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    for (int again = 0; again < 6; ++again)
        EXPECT_EQ(hexDigest(asBytes("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace gdo::sha1
