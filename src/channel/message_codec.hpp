#pragma once

#include "channel/message.hpp"
#include "common/bytes.hpp"
#include "common/error.hpp"

namespace gdo::channel {

// A frame that cannot be decoded: truncated, malformed or too large.
class ChannelError : public Error {
public:
    using Error::Error;
};

// Messages larger than this are refused on both sides; no real message comes near it.
inline constexpr std::size_t MAX_FRAME_BYTES = 64 * 1024;
// Arrays and maps nested deeper than this are refused; real messages nest two levels at most.
inline constexpr std::size_t MAX_NESTING = 32;

// A message as bytes on the wire (MessagePack) and back. Decoding throws ChannelError.
Bytes encodeMessage(const Message& message);
Message decodeMessage(ByteView frame);

}  // namespace gdo::channel
