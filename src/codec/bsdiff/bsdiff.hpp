#pragma once

#include <cstddef>

#include "common/bytes.hpp"
#include "common/error.hpp"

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

// The largest old or new content that `create` takes and the largest new size that `apply`
// accepts from a patch header: 2 GiB - 1 bytes, the reach of 32-bit suffix sorting.
inline constexpr std::size_t MAX_CONTENT_SIZE = 0x7FFFFFFF;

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

// Applies a BSDIFF40 `patch` to `oldContent`. Every patch is treated as hostile: any length,
// offset or block that does not fit the buffers is a PatchError, never an out-of-bounds access.
// In particular:
// - the header's lengths must be non-negative, its blocks must lie within the patch, and the
//   new size must not exceed MAX_CONTENT_SIZE;
// - each control triple's diff and extra lengths must be non-negative and stay within the new
//   size, each diff must read old bytes inside `oldContent`, and the old position must stay
//   within `oldContent` after every seek (those failures are a PatchMismatchError);
// - each block must be one bzip2 stream that fills its part of the patch exactly and holds
//   exactly the bytes the triples use;
// - the result grows as decoded data arrives, so a header that claims more than the blocks
//   hold fails before memory of the claimed size is taken.
// On a PatchError, what `sink` was given is not the new content.
void apply(ByteView oldContent, ByteView patch, ContentSink& sink);

// The same, with the new content collected in memory.
Bytes apply(ByteView oldContent, ByteView patch);

}  // namespace gdo::bsdiff
