#pragma once

#include "channel/message.hpp"
#include "common/bytes.hpp"
#include "common/error.hpp"

namespace gdo::channel {

// A message that cannot be decoded: truncated, malformed or too large.
class ChannelError : public Error {
public:
    using Error::Error;
};

// The largest frame the queue sends as one packet; larger messages go in pieces of this size.
inline constexpr std::size_t MAX_FRAME_BYTES = 64 * 1024;
// Messages larger than this are refused on both sides. The largest real ones carry a text of up
// to 1 MiB from a server reply or the launcher information, which are capped there.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 4 * 1024 * 1024;
// Arrays and maps nested deeper than this are refused; real messages nest two levels at most.
inline constexpr std::size_t MAX_NESTING = 32;

// A message as bytes on the wire (MessagePack) and back. Decoding throws ChannelError.
Bytes encodeMessage(const Message& message);
Message decodeMessage(ByteView frame);

}  // namespace gdo::channel
