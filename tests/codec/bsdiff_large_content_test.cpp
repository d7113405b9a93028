// Content past the 32-bit sizes of the patch format's first tools: its fields are 64-bit.
#include <gtest/gtest.h>

#include <cstdint>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/largest_allocation.hpp"
#include "support/zero_patch.hpp"

namespace gdo::bsdiff {
namespace {

// Counts what it is given and checks that every byte is zero.
class ZeroCountingSink : public ContentSink {
public:
    void write(ByteView piece) override {
        for (const std::uint8_t byte : piece) nonZero_ |= byte;
        count_ += piece.size();
    }
    void restart() override { count_ = 0; }
    std::uint64_t count() const { return count_; }
    bool allZero() const { return nonZero_ == 0; }

private:
    std::uint64_t count_ = 0;
    std::uint8_t nonZero_ = 0;
};

// The result goes to the sink as it is made, within a fixed amount of memory.
TEST(BsdiffLargeContent, ANewSizeBeyondTwoGibibytesAppliesInBoundedMemory) {
    const std::uint64_t newSize = (std::uint64_t{2} << 30) + 5;
    const Bytes patch = test::zeroPatch(newSize);
    ZeroCountingSink sink;
    test::resetLargestAllocation();
    apply(ByteView(), patch, sink);
    EXPECT_EQ(sink.count(), newSize);
    EXPECT_TRUE(sink.allZero());
    EXPECT_LE(test::largestAllocation(), MAX_DECODE_BUDGET);
}

}  // namespace
}  // namespace gdo::bsdiff
