#include "codec/bzip2/buffer_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gdo::bzip2 {
namespace {

// An idle buffer is known by its capacity: one taken from the cache keeps the larger size it was
// made with, a new one has the size asked for.
std::vector<std::size_t> capacitiesOfNewRequests(BufferCache& cache, std::size_t count,
                                                 std::size_t size) {
    std::vector<ScratchBuffer> taken;
    std::vector<std::size_t> capacities;
    for (std::size_t i = 0; i < count; ++i) {
        taken.push_back(cache.acquire(size));
        capacities.push_back(taken.back().capacity);
    }
    for (ScratchBuffer& buffer : taken) cache.release(std::move(buffer));
    std::sort(capacities.begin(), capacities.end());
    return capacities;
}

TEST(BufferCache, KeepsAtMostItsLimitOfIdleBuffers) {
    struct Case {
        std::size_t limit;
        std::vector<std::size_t> reused;  // capacities of three requests for 1000 bytes
    };
    const Case cases[] = {
        {0, {1000, 1000, 1000}}, {2, {1000, 1500, 1500}}, {SIZE_MAX, {1500, 1500, 1500}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        BufferCache cache(c.limit);
        capacitiesOfNewRequests(cache, 3, 1500);
        EXPECT_EQ(capacitiesOfNewRequests(cache, 3, 1000), c.reused);
    }
}

// Through libbz2's hooks too: what a finished decoder gave back serves the next one.
TEST(BufferCache, Libbz2AllocationsComeBackForTheNextDecoder) {
    BufferCache cache(1);
    void* first = BufferCache::allocateForLibbz2(&cache, 1000, 4);
    BufferCache::freeForLibbz2(&cache, first);
    void* second = BufferCache::allocateForLibbz2(&cache, 900, 4);
    EXPECT_EQ(second, first);
    void* third = BufferCache::allocateForLibbz2(&cache, 900, 4);
    EXPECT_NE(third, second);
    BufferCache::freeForLibbz2(&cache, second);
    BufferCache::freeForLibbz2(&cache, third);  // past the limit: freed
}

}  // namespace
}  // namespace gdo::bzip2
