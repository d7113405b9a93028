#include "codec/bzip2/buffer_cache.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace gdo::bzip2 {
namespace {

// libbz2's allocations through the cache carry their capacity in front of them, at an
// offset that keeps them aligned for any type.
constexpr std::size_t PREFIX_BYTES = alignof(std::max_align_t);

}  // namespace

ScratchBuffer BufferCache::acquire(std::size_t size) {
    {
        std::lock_guard lock(mutex_);
        // A buffer much larger than asked for stays for a request of its own size, or each
        // small request could take a large buffer and leave the large requests to allocate.
        const auto fits = [size](const ScratchBuffer& buffer) {
            return buffer.capacity >= size && buffer.capacity / 2 <= size;
        };
        const auto fitting = std::find_if(idle_.begin(), idle_.end(), fits);
        if (fitting != idle_.end()) {
            ScratchBuffer found = std::move(*fitting);
            *fitting = std::move(idle_.back());
            idle_.pop_back();
            return found;
        }
    }
    return {std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]), size};
}

void BufferCache::release(ScratchBuffer buffer) {
    if (!buffer.data) return;
    std::lock_guard lock(mutex_);
    if (idle_.size() < idleLimit_) idle_.push_back(std::move(buffer));
}

void* BufferCache::allocateForLibbz2(void* opaque, int items, int size) {
    if (items < 0 || size < 0) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(items) * static_cast<std::size_t>(size);
    try {
        ScratchBuffer buffer = static_cast<BufferCache*>(opaque)->acquire(bytes + PREFIX_BYTES);
        std::memcpy(buffer.data.get(), &buffer.capacity, sizeof buffer.capacity);
        return buffer.data.release() + PREFIX_BYTES;
    } catch (const std::bad_alloc&) {
        return nullptr;  // libbz2 reports BZ_MEM_ERROR
    }
}

void BufferCache::freeForLibbz2(void* opaque, void* address) {
    if (address == nullptr) return;
    std::uint8_t* start = static_cast<std::uint8_t*>(address) - PREFIX_BYTES;
    ScratchBuffer buffer{std::unique_ptr<std::uint8_t[]>(start), 0};
    std::memcpy(&buffer.capacity, start, sizeof buffer.capacity);
    static_cast<BufferCache*>(opaque)->release(std::move(buffer));
}

}  // namespace gdo::bzip2
