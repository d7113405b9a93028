#include "channel/message_codec.hpp"

namespace gdo::channel {

Bytes encodeMessage(const Message& message) {
    Bytes frame = Message::to_msgpack(message);
    if (frame.size() > MAX_FRAME_BYTES) throw ChannelError("message too large to send");
    return frame;
}

Message decodeMessage(ByteView frame) {
    if (frame.size() > MAX_FRAME_BYTES) throw ChannelError("message frame too large");
    try {
        return Message::from_msgpack(frame.begin(), frame.end());
    } catch (const nlohmann::json::exception& failure) {
        throw ChannelError(std::string("malformed message frame: ") + failure.what());
    }
}

}  // namespace gdo::channel
