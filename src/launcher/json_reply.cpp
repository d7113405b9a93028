#include "launcher/json_reply.hpp"

namespace gdo {

std::optional<channel::Message> readJsonReply(std::string_view body) {
    // Without exceptions every failure of the reader, whatever its kind, gives a discarded value.
    channel::Message value = channel::Message::parse(body, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace gdo
