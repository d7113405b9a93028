#pragma once

#include "common/bytes.hpp"
#include "common/error.hpp"

namespace gdo::bsdiff {

// A patch that is not a valid BSDIFF40 patch for the given old content.
class PatchError : public Error {
public:
    using Error::Error;
};

// A BSDIFF40 patch (header and three bzip2 blocks) that turns `oldContent` into `newContent`.
Bytes create(ByteView oldContent, ByteView newContent);

// Applies a BSDIFF40 `patch` to `oldContent`. Every patch is treated as hostile: any length,
// offset or block that does not fit the buffers is a PatchError, never an out-of-bounds access.
Bytes apply(ByteView oldContent, ByteView patch);

}  // namespace gdo::bsdiff
