#include "patcher/compressed_body.hpp"

#include <utility>

namespace gdo {

CompressedBody::CompressedBody(std::filesystem::path directory, std::size_t inMemoryBytes)
    : directory_(directory.empty() ? std::filesystem::path(".") : std::move(directory)),
      inMemoryBytes_(inMemoryBytes) {}

void CompressedBody::expect(std::uint64_t bytes) {
    if (!spill_ && bytes <= inMemoryBytes_) held_.reserve(static_cast<std::size_t>(bytes));
}

void CompressedBody::append(ByteView piece) {
    if (!spill_ && held_.size() + piece.size() > inMemoryBytes_) {
        spill_.emplace(directory_);
        spill_->write(held_);
        Bytes().swap(held_);
    }
    if (spill_) {
        spill_->write(piece);
    } else {
        held_.insert(held_.end(), piece.begin(), piece.end());
    }
}

ByteView CompressedBody::bytes() {
    return spill_ ? spill_->mapped() : ByteView(held_);
}

void CompressedBody::release(std::size_t begin, std::size_t end) {
    if (spill_) spill_->release(begin, end);
}

}  // namespace gdo
