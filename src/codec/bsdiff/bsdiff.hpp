#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/bytes.hpp"
#include "common/error.hpp"
#include "common/file_size_cap.hpp"

namespace gdo::bsdiff {

// A patch that is not a valid BSDIFF40 patch for the given old content.
class PatchError : public Error {
public:
    using Error::Error;
};

// A sound patch that does not fit the old content it is applied to: it reads or seeks outside
// that content, as a patch made from other, longer content would.
class PatchMismatchError : public PatchError {
public:
    using PatchError::PatchError;
};

// Content too large to make a patch from.
class ContentTooLargeError : public Error {
public:
    using Error::Error;
};

// The largest old or new content that `create` takes: 2 GiB - 1 bytes, the reach of 32-bit
// suffix sorting. `apply` takes new sizes up to MAX_FILE_SIZE and old content of any size.
inline constexpr std::size_t MAX_CONTENT_SIZE = 0x7FFFFFFF;

// What `apply` holds besides the patch itself, whatever the sizes of old and new content: each
// of the patch's three blocks decodes ahead within at most MAX_DECODE_BUDGET, and the old bytes
// read and the new bytes made are handed on in pieces of 256 KiB.
inline constexpr std::size_t MAX_DECODE_BUDGET = std::size_t{64} << 20;
inline constexpr std::size_t MAX_APPLY_MEMORY = 3 * MAX_DECODE_BUDGET + (std::size_t{1} << 20);

// A BSDIFF40 patch (header and three bzip2 blocks) that turns `oldContent` into `newContent`.
// Either may be empty; larger than MAX_CONTENT_SIZE is a ContentTooLargeError. The control
// triples, differences and extra bytes are exactly those of the classic bsdiff scan, found on
// all cores; each block is compressed at level 9 in bzip2 blocks of 128 KiB or 640 KiB,
// whichever come out smaller. The patch is the same whatever the number of cores.
Bytes create(ByteView oldContent, ByteView newContent);

// Receives the new content that `apply` makes, in order, a piece at a time.
class ContentSink {
public:
    virtual ~ContentSink() = default;
    virtual void write(ByteView piece) = 0;
    // What was written so far is void: the new content starts again from its first byte.
    virtual void restart() = 0;
};

// The old content a patch applies to, read a stretch at a time so that it need not be held whole.
class OldContent {
public:
    virtual ~OldContent() = default;
    virtual std::uint64_t size() const = 0;
    // The `count` bytes from `offset` (both within size()), either in place or copied into
    // `scratch`, which holds at least `count` bytes.
    virtual ByteView read(std::uint64_t offset, std::size_t count,
                          std::span<std::uint8_t> scratch) = 0;
};

// Old content held in memory, read in place.
class OldContentInMemory : public OldContent {
public:
    explicit OldContentInMemory(ByteView content) : content_(content) {}
    std::uint64_t size() const override { return content_.size(); }
    ByteView read(std::uint64_t offset, std::size_t count, std::span<std::uint8_t>) override {
        return content_.subspan(static_cast<std::size_t>(offset), count);
    }

private:
    ByteView content_;
};

// Applies a BSDIFF40 `patch` to `oldContent`. Every patch is treated as hostile: any length,
// offset or block that does not fit the buffers is a PatchError, never an out-of-bounds access.
// In particular:
// - the header's lengths must be non-negative, its blocks must lie within the patch, and the
//   new size must not exceed MAX_FILE_SIZE;
// - each control triple's diff and extra lengths must be non-negative and stay within the new
//   size, each diff must read old bytes inside `oldContent`, and the old position must stay
//   within `oldContent` after every seek (those failures are a PatchMismatchError);
// - each block must be one bzip2 stream that fills its part of the patch exactly and holds
//   exactly the bytes the triples use;
// - the result grows as decoded data arrives, so a header that claims more than the blocks
//   hold fails before memory of the claimed size is taken.
// On a PatchError, what `sink` was given is not the new content. Memory: the patch, and at most
// MAX_APPLY_MEMORY more.
void apply(OldContent& oldContent, ByteView patch, ContentSink& sink);
void apply(ByteView oldContent, ByteView patch, ContentSink& sink);

// The same, with the new content collected in memory.
Bytes apply(ByteView oldContent, ByteView patch);

}  // namespace gdo::bsdiff
