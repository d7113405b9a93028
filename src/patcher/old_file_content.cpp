#include "patcher/old_file_content.hpp"

#include <algorithm>
#include <utility>

#include "patcher/file_memory.hpp"

namespace gdo {
namespace {

constexpr std::size_t WINDOW_BYTES = std::size_t{1} << 20;
static_assert(bsdiff::MAX_APPLY_MEMORY + WINDOW_BYTES < MAX_FILE_MEMORY);

}  // namespace

OldFileContent::OldFileContent(ReadableFile file) : file_(std::move(file)), size_(file_.size()) {}

ByteView OldFileContent::read(std::uint64_t offset, std::size_t count,
                              std::span<std::uint8_t> scratch) {
    if (count > WINDOW_BYTES) {
        file_.readAt(offset, scratch.first(count));
        return scratch.first(count);
    }
    if (offset < windowStart_ || offset + count > windowStart_ + windowSize_) {
        if (!window_) window_ = std::make_unique_for_overwrite<std::uint8_t[]>(WINDOW_BYTES);
        windowStart_ = offset;
        windowSize_ =
            static_cast<std::size_t>(std::min<std::uint64_t>(WINDOW_BYTES, size_ - offset));
        file_.readAt(windowStart_, {window_.get(), windowSize_});
    }
    return {window_.get() + (offset - windowStart_), count};
}

}  // namespace gdo
