#include "channel/message_codec.hpp"

namespace gdo::channel {
namespace {

// Builds the message from the decoder's events and stops the decoder at the first array or map
// nested past MAX_NESTING. The decoder descends by recursion, so without this one frame of
// nested arrays would exhaust the receiver's stack.
class NestingLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Message> {
public:
    using json_sax_dom_parser::json_sax_dom_parser;

    bool start_object(std::size_t length) {
        return descend() && json_sax_dom_parser::start_object(length);
    }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t length) {
        return descend() && json_sax_dom_parser::start_array(length);
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

    bool tooDeep() const { return tooDeep_; }

private:
    bool descend() {
        tooDeep_ = ++depth_ > MAX_NESTING;
        return !tooDeep_;
    }

    std::size_t depth_ = 0;
    bool tooDeep_ = false;
};

}  // namespace

Bytes encodeMessage(const Message& message) {
    Bytes frame = Message::to_msgpack(message);
    if (frame.size() > MAX_MESSAGE_BYTES) throw ChannelError("message too large to send");
    return frame;
}

Message decodeMessage(ByteView frame) {
    if (frame.size() > MAX_MESSAGE_BYTES) throw ChannelError("message too large");
    Message message;
    NestingLimitedBuilder builder(message);
    bool complete = false;
    try {
        complete = Message::sax_parse(frame.begin(), frame.end(), &builder,
                                      Message::input_format_t::msgpack);
    } catch (const nlohmann::json::exception& failure) {
        throw ChannelError(std::string("malformed message frame: ") + failure.what());
    }
    if (builder.tooDeep()) throw ChannelError("message frame nested too deeply");
    if (!complete) throw ChannelError("malformed message frame");
    return message;
}

}  // namespace gdo::channel
