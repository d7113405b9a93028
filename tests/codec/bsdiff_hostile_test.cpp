#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/codec_test_data.hpp"
#include "codec/largest_allocation.hpp"

namespace gdo::bsdiff {
namespace {

constexpr std::int64_t INT64_TOP = std::numeric_limits<std::int64_t>::max();

// The format's sign-magnitude integer, written here independently of the codec's own.
void putNumber(Bytes& out, std::int64_t value, bool negativeZero = false) {
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i, magnitude >>= 8U)
        out.push_back(static_cast<std::uint8_t>(magnitude & 0xFFU));
    if (value < 0 || negativeZero) out.back() |= 0x80U;
}

Bytes triples(std::initializer_list<std::array<std::int64_t, 3>> list) {
    Bytes out;
    for (const auto& [diff, extra, seek] : list) {
        putNumber(out, diff);
        putNumber(out, extra);
        putNumber(out, seek);
    }
    return out;
}

struct Parts {
    Bytes control;
    Bytes diff;
    Bytes extra;
    std::int64_t newSize;
};

// A patch from raw blocks, each compressed into its own stream, with the true block lengths.
Bytes assemble(const Parts& parts) {
    const Bytes control = bzip2::compress(parts.control);
    const Bytes diff = bzip2::compress(parts.diff);
    const Bytes extra = bzip2::compress(parts.extra);
    Bytes patch = toBytes("BSDIFF40");
    putNumber(patch, static_cast<std::int64_t>(control.size()));
    putNumber(patch, static_cast<std::int64_t>(diff.size()));
    putNumber(patch, parts.newSize);
    for (const Bytes* block : {&control, &diff, &extra})
        patch.insert(patch.end(), block->begin(), block->end());
    return patch;
}

Bytes withHeaderNumber(Bytes patch, std::size_t offset, std::int64_t value,
                       bool negativeZero = false) {
    Bytes number;
    putNumber(number, value, negativeZero);
    std::copy(number.begin(), number.end(), patch.begin() + static_cast<std::ptrdiff_t>(offset));
    return patch;
}

Bytes firstBytes(const Bytes& bytes, std::size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

Bytes appended(Bytes patch, std::string_view tail) {
    patch.insert(patch.end(), tail.begin(), tail.end());
    return patch;
}

const Bytes OLD = test::randomBytes(64, 1);

// Ten diff bytes over old[0, 10), four extra bytes, then ten diff bytes over old[20, 30).
Parts validParts() {
    return {triples({{10, 4, 10}, {10, 0, 0}}), Bytes(20, 1), toBytes("XTRA"), 24};
}

TEST(BsdiffHostilePatch, TheHandMadeBaseCaseIsValid) {
    Bytes expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back(static_cast<std::uint8_t>(OLD[static_cast<std::size_t>(i)] + 1));
    for (const char c : std::string_view("XTRA")) expected.push_back(static_cast<std::uint8_t>(c));
    for (int i = 20; i < 30; ++i)
        expected.push_back(static_cast<std::uint8_t>(OLD[static_cast<std::size_t>(i)] + 1));
    EXPECT_TRUE(bsdiff::apply(OLD, assemble(validParts())) == expected);
    // A sign bit over a zero magnitude reads as zero.
    EXPECT_TRUE(
        bsdiff::apply(OLD, withHeaderNumber(assemble({{}, {}, {}, 0}), 24, 0, true)).empty());
}

TEST(BsdiffHostilePatch, EveryBrokenHeaderIsAPatchError) {
    const Bytes valid = assemble(validParts());
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty", {}},
        {"shorter than the header", firstBytes(valid, 31)},
        {"wrong magic", appended(toBytes("BSDIFF41"),
                                 std::string_view(reinterpret_cast<const char*>(valid.data()) + 8,
                                                  valid.size() - 8))},
        {"negative control length", withHeaderNumber(valid, 8, -1)},
        {"negative diff length", withHeaderNumber(valid, 16, -5)},
        {"negative new size", withHeaderNumber(valid, 24, -24)},
        {"control length past the end",
         withHeaderNumber(valid, 8, static_cast<std::int64_t>(valid.size()))},
        {"diff length past the end",
         withHeaderNumber(valid, 16, static_cast<std::int64_t>(valid.size()))},
        {"largest control length", withHeaderNumber(valid, 8, INT64_TOP)},
        {"lengths that overflow together",
         withHeaderNumber(withHeaderNumber(valid, 8, INT64_TOP), 16, INT64_TOP)},
        {"new size above the cap",
         withHeaderNumber(valid, 24, static_cast<std::int64_t>(MAX_FILE_SIZE) + 1)},
        {"largest new size", withHeaderNumber(valid, 24, INT64_TOP)},
        {"new size larger than the blocks hold", withHeaderNumber(valid, 24, 25)},
        {"new size smaller than the triples make", withHeaderNumber(valid, 24, 23)},
        {"control and diff blocks swapped in length", withHeaderNumber(valid, 8, 3)},
    };
    for (const auto& [name, patch] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(bsdiff::apply(OLD, patch), PatchError);
    }
}

TEST(BsdiffHostilePatch, EveryBadControlTripleIsAPatchError) {
    const Bytes twenty(20, 0);
    const std::vector<std::pair<std::string, Parts>> cases = {
        {"negative diff length", {triples({{-1, 21, 0}}), {}, Bytes(21, 0), 20}},
        {"negative extra length", {triples({{20, -1, 0}}), twenty, {}, 20}},
        {"diff past the new size", {triples({{21, 0, 0}}), Bytes(21, 0), {}, 20}},
        {"extra past the new size", {triples({{10, 11, 0}}), Bytes(10, 0), Bytes(11, 0), 20}},
        {"largest diff length", {triples({{INT64_TOP, 0, 0}}), twenty, {}, 20}},
        {"largest extra length", {triples({{0, INT64_TOP, 0}}), {}, twenty, 20}},
        {"diff reads past the old content", {triples({{10, 0, 60}, {10, 0, 0}}), twenty, {}, 20}},
        {"diff longer than the old content", {triples({{65, 0, 0}}), Bytes(65, 0), {}, 65}},
        {"seek before the old content", {triples({{10, 0, -11}, {10, 0, 0}}), twenty, {}, 20}},
        {"seek past the old content",
         {triples({{10, 0, 55}, {0, 10, 0}}), Bytes(10, 0), Bytes(10, 0), 20}},
        {"largest seek", {triples({{10, 0, INT64_TOP}, {10, 0, 0}}), twenty, {}, 20}},
        {"most negative seek", {triples({{10, 0, -INT64_TOP}, {10, 0, 0}}), twenty, {}, 20}},
        {"control ends inside a triple",
         {firstBytes(triples({{10, 0, 0}, {10, 0, 0}}), 40), twenty, {}, 20}},
        {"no triples for a non-empty result", {{}, {}, {}, 20}},
        {"diff block shorter than the triples use", {triples({{20, 0, 0}}), Bytes(19, 0), {}, 20}},
        {"extra block shorter than the triples use", {triples({{0, 20, 0}}), {}, Bytes(19, 0), 20}},
        {"diff block longer than the triples use", {triples({{20, 0, 0}}), Bytes(21, 0), {}, 20}},
        {"extra block longer than the triples use", {triples({{0, 20, 0}}), {}, Bytes(21, 0), 20}},
        {"a triple after the result is complete",
         {triples({{20, 0, 0}, {0, 0, 0}}), twenty, {}, 20}},
        {"a partial triple after the result is complete",
         {appended(triples({{20, 0, 0}}), "x"), twenty, {}, 20}},
    };
    // Those that only a longer old content would let apply: the patch is sound but was not made
    // from this old content.
    const std::set<std::string> notFittingTheOldContent = {"diff reads past the old content",
                                                           "diff longer than the old content",
                                                           "seek before the old content",
                                                           "seek past the old content",
                                                           "largest seek",
                                                           "most negative seek"};
    for (const auto& [name, parts] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(bsdiff::apply(OLD, assemble(parts)), PatchError);
        bool misfit = false;
        try {
            bsdiff::apply(OLD, assemble(parts));
        } catch (const bsdiff::PatchMismatchError&) {
            misfit = true;
        } catch (const PatchError&) {
        }
        EXPECT_EQ(misfit, notFittingTheOldContent.contains(name));
    }
}

TEST(BsdiffHostilePatch, BlocksMustBeExactlyOneStreamEach) {
    const Parts parts = validParts();
    const Bytes control = bzip2::compress(parts.control);
    const Bytes diff = bzip2::compress(parts.diff);
    const Bytes extra = bzip2::compress(parts.extra);
    const auto build = [](const Bytes& c, const Bytes& d, const Bytes& e) {
        Bytes patch = toBytes("BSDIFF40");
        putNumber(patch, static_cast<std::int64_t>(c.size()));
        putNumber(patch, static_cast<std::int64_t>(d.size()));
        putNumber(patch, 24);
        for (const Bytes* block : {&c, &d, &e})
            patch.insert(patch.end(), block->begin(), block->end());
        return patch;
    };
    const auto plus = [](Bytes block, std::string_view tail) {
        return appended(std::move(block), tail);
    };
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"bytes after the extra stream", build(control, diff, plus(extra, "tail"))},
        {"a second stream after the extra stream",
         build(control, diff, plus(extra, asText(bzip2::compress({}))))},
        {"bytes between the control and diff streams", build(plus(control, "??"), diff, extra)},
        {"bytes after the diff stream", build(control, plus(diff, "?"), extra)},
        {"raw control bytes", build(parts.control, diff, extra)},
        {"raw diff bytes", build(control, parts.diff, extra)},
        {"raw extra bytes", build(control, diff, parts.extra)},
        {"missing extra block", build(control, diff, {})},
        {"cut diff stream", build(control, Bytes(diff.begin(), diff.end() - 3), extra)},
    };
    for (const auto& [name, patch] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(bsdiff::apply(OLD, patch), PatchError);
    }
}

// Blocks large enough to be decoded ahead on their own threads fail in the same ways.
TEST(BsdiffHostilePatch, LargeBlocksDecodedAheadFailInTheSameWays) {
    const Bytes oldContent = test::randomBytes(400'000, 6);
    const Bytes diff = test::randomBytes(300'000, 7);
    const Bytes extra = test::randomBytes(300'000, 8);
    const auto parts = [&](std::size_t diffLength, std::size_t extraLength) {
        return Parts{triples({{300'000, 300'000, 0}}),
                     Bytes(diff.begin(), diff.begin() + static_cast<std::ptrdiff_t>(diffLength)),
                     Bytes(extra.begin(), extra.begin() + static_cast<std::ptrdiff_t>(extraLength)),
                     600'000};
    };
    const Bytes valid = assemble(parts(300'000, 300'000));
    const Bytes result = bsdiff::apply(oldContent, valid);
    ASSERT_EQ(result.size(), 600'000U);
    EXPECT_EQ(result[0], static_cast<std::uint8_t>(oldContent[0] + diff[0]));
    EXPECT_TRUE(std::equal(extra.begin(), extra.end(), result.begin() + 300'000));

    Bytes flippedDiff = valid;
    flippedDiff[valid.size() / 4] ^= 0x04U;
    Bytes flippedExtra = valid;
    flippedExtra[valid.size() * 3 / 4] ^= 0x04U;
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"diff stream damaged", flippedDiff},
        {"extra stream damaged", flippedExtra},
        {"extra stream cut", firstBytes(valid, valid.size() - 1000)},
        {"bytes after the extra stream", appended(valid, "tail")},
        {"diff block shorter than the triples use", assemble(parts(299'999, 300'000))},
        {"extra block shorter than the triples use", assemble(parts(300'000, 299'999))},
    };
    for (const auto& [name, patch] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(bsdiff::apply(oldContent, patch), PatchError);
    }
    Parts surplus = parts(300'000, 300'000);
    surplus.diff.push_back(0);
    EXPECT_THROW(bsdiff::apply(oldContent, assemble(surplus)), PatchError);
    surplus = parts(300'000, 300'000);
    surplus.extra.push_back(0);
    EXPECT_THROW(bsdiff::apply(oldContent, assemble(surplus)), PatchError);
}

TEST(BsdiffHostilePatch, AClaimedSizeIsNotReservedBeforeTheBlocksDeliverIt) {
    const Bytes oldContent = test::randomBytes(1000, 2);
    // A genuine patch whose header claims the largest allowed new size.
    Bytes patch = create(oldContent, test::editedCopy(oldContent, 3));
    patch = withHeaderNumber(patch, 24, static_cast<std::int64_t>(MAX_FILE_SIZE));
    test::resetLargestAllocation();
    EXPECT_THROW(bsdiff::apply(oldContent, patch), PatchError);
    EXPECT_LT(test::largestAllocation(), std::size_t{8} << 20);
}

// Runs of one byte decode to up to 45 MB per bzip2 block; neither such a block nor the new
// content is ever held whole when the result goes to a sink.
TEST(BsdiffHostilePatch, BlocksThatDecodeToTensOfMegabytesAreNeverHeldWhole) {
    constexpr std::int64_t SIZE = 60'000'000;
    const Bytes oldContent(static_cast<std::size_t>(SIZE), 0x11);
    const Bytes patch = assemble({triples({{SIZE, 0, 0}}), Bytes(oldContent.size()), {}, SIZE});
    class CheckingSink : public ContentSink {
    public:
        void write(ByteView piece) override {
            for (const std::uint8_t byte : piece) wrong += byte != 0x11;
            written += piece.size();
        }
        void restart() override { written = wrong = 0; }
        std::size_t written = 0;
        std::size_t wrong = 0;
    } sink;
    test::resetLargestAllocation();
    apply(oldContent, patch, sink);
    EXPECT_LT(test::largestAllocation(), std::size_t{8} << 20);
    EXPECT_EQ(sink.written, oldContent.size());
    EXPECT_EQ(sink.wrong, 0U);
}

// Real patches, ours and the reference tool's, cut at every length and with every byte
// flipped: each must either apply or fail with PatchError, and never touch memory it does not
// own (this suite also runs under AddressSanitizer and UndefinedBehaviorSanitizer).
TEST(BsdiffHostilePatch, CutAndFlippedRealPatchesOnlyEverFailWithPatchError) {
    const Bytes oldContent = test::textLikeBytes(6000, 4);
    const Bytes newContent = test::editedCopy(oldContent, 5);
    const Bytes ours = create(oldContent, newContent);
    for (std::size_t length = 0; length < ours.size(); ++length) {
        SCOPED_TRACE("cut to " + std::to_string(length));
        EXPECT_THROW(bsdiff::apply(oldContent, ByteView(ours).first(length)), PatchError);
    }
    std::size_t applied = 0;
    for (std::size_t at = 0; at < ours.size(); ++at) {
        for (const unsigned mask : {0x01U, 0x80U, 0xFFU}) {
            Bytes flipped = ours;
            flipped[at] = static_cast<std::uint8_t>(flipped[at] ^ mask);
            try {
                bsdiff::apply(oldContent, flipped);
                ++applied;
            } catch (const PatchError&) {
            }
        }
    }
    // Only the few bytes that carry no checked meaning (such as a stream's level digit) may be
    // flipped without failing.
    EXPECT_LT(applied, 30U);
}

}  // namespace
}  // namespace gdo::bsdiff
