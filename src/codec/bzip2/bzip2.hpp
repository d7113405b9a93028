#pragma once

// The bzip2 codec for its callers: whole streams here, streams read a piece at a time in
// read_ahead.hpp. The other headers beside this one are the codec's own.

#include "codec/bzip2/read_ahead.hpp"
#include "common/bytes.hpp"
#include "common/error.hpp"

namespace gdo::bzip2 {

// Data that is not a complete, valid bzip2 stream.
class Bzip2Error : public Error {
public:
    using Error::Error;
};

// One bzip2 stream at `level` (1 to 9; the release side always uses 9). The blocks are
// compressed on several threads and joined into one stream that is byte for byte what libbz2's
// single-threaded compressor writes for the same input and level.
Bytes compress(ByteView plain, int level = 9);

// The bytes of the first bzip2 stream in `compressed`, decoded exactly as libbz2 decodes it:
// - decoding stops at the stream's end mark, and whatever follows it (a second concatenated
//   stream or any other bytes) is ignored, as libbz2's one-shot decoder does;
// - empty input, a stream that ends before its end mark, or corrupt data (a bad magic, a block
//   or stream CRC mismatch) throws Bzip2Error.
// The blocks are decoded side by side on every processor the process may use, falling back to
// `decompressSerial` for anything the parallel decoding cannot vouch for; a stream shorter than
// SERIAL_STREAM_BYTES is decoded serially from the start.
Bytes decompress(ByteView compressed);

// A stream shorter than this holds a block or two, which decoding on other threads would not
// speed up: it is decoded on the calling thread, sparing small files and patches the start of a
// decoding pool.
inline constexpr std::size_t SERIAL_STREAM_BYTES = std::size_t{1} << 20;

// The same, decoded by libbz2 alone on the calling thread.
Bytes decompressSerial(ByteView compressed);

}  // namespace gdo::bzip2
