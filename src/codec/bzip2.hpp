#pragma once

#include "common/bytes.hpp"
#include "common/error.hpp"

namespace gdo::bzip2 {

// Data that is not a complete, valid bzip2 stream.
class Bzip2Error : public Error {
public:
    using Error::Error;
};

// One bzip2 stream at `level` (1 to 9; the release side always uses 9).
Bytes compress(ByteView plain, int level = 9);

// The bytes of a bzip2 stream, decoded exactly as libbz2 decodes it. Throws Bzip2Error.
Bytes decompress(ByteView compressed);

}  // namespace gdo::bzip2
