#pragma once

#include <cstdint>
#include <memory>

#include "codec/bsdiff/bsdiff.hpp"
#include "common/bytes.hpp"
#include "platform/readable_file.hpp"

namespace gdo {

// An installed file as the old content of a patch, read where the patch needs it rather than
// held whole: a window of it at a time, since a patch reads the old content mostly forwards in
// short stretches. Its size is taken once, at opening.
class OldFileContent : public bsdiff::OldContent {
public:
    explicit OldFileContent(ReadableFile file);

    std::uint64_t size() const override { return size_; }
    // Throws std::system_error.
    ByteView read(std::uint64_t offset, std::size_t count,
                  std::span<std::uint8_t> scratch) override;

private:
    ReadableFile file_;
    std::uint64_t size_;
    std::unique_ptr<std::uint8_t[]> window_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowSize_ = 0;
};

}  // namespace gdo
