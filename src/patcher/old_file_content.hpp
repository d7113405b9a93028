#pragma once

#include <cstdint>
#include <filesystem>

#include "codec/bsdiff.hpp"
#include "patcher/readable_file.hpp"

namespace gdo {

// An installed file as the old content of a patch, read where the patch needs it rather than
// held whole. Its size is taken once, at opening.
class OldFileContent : public bsdiff::OldContent {
public:
    // Throws std::system_error when the file cannot be opened.
    explicit OldFileContent(ReadableFile file) : file_(std::move(file)), size_(file_.size()) {}

    std::uint64_t size() const override { return size_; }
    ByteView read(std::uint64_t offset, std::size_t count,
                  std::span<std::uint8_t> scratch) override {
        file_.readAt(offset, scratch.first(count));
        return scratch.first(count);
    }

private:
    ReadableFile file_;
    std::uint64_t size_;
};

}  // namespace gdo
