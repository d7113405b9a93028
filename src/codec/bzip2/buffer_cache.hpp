#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace gdo::bzip2 {

// A large scratch buffer whose bytes start out unset.
struct ScratchBuffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t capacity = 0;
};

// Recycles the large buffers that block decoding needs (decoder tables, realigned blocks,
// decoded pieces) among the threads of one pool. Given back to the allocator instead, they
// would settle in the arena of whichever thread freed them: glibc serves large requests from
// its arenas once such blocks have been freed, and keeps them there, so every worker thread
// would come to hold a decoder's worth of memory besides the ones decoding.
class BufferCache {
public:
    // Keeps at most `idleLimit` buffers idle; more given back go back to the allocator.
    explicit BufferCache(std::size_t idleLimit = SIZE_MAX) : idleLimit_(idleLimit) {}

    // A buffer of at least `size` bytes and at most twice that: an idle one, or a new one.
    ScratchBuffer acquire(std::size_t size);
    void release(ScratchBuffer buffer);

    // libbz2's allocation hooks (`bzalloc`, `bzfree`) over a cache passed as `opaque`.
    static void* allocateForLibbz2(void* opaque, int items, int size);
    static void freeForLibbz2(void* opaque, void* address);

private:
    std::size_t idleLimit_;
    std::mutex mutex_;
    std::vector<ScratchBuffer> idle_;
};

}  // namespace gdo::bzip2
