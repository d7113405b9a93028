#pragma once

#include "channel/message.hpp"
#include "common/error.hpp"
#include "protocol/message_elements.hpp"

namespace gdo::gui {

// A launcher message whose payload lacks an element its type needs, or has one of the wrong
// kind. The launcher never sends one, so meeting one is a fault that ends in a crash report.
class MalformedMessage : public Error {
public:
    using Error::Error;
};

// `message` read as the kind `Kind` (protocol/messages.hpp). Throws MalformedMessage when its
// shape is not that kind's.
template <class Kind>
Kind readMessage(const channel::Message& message) {
    try {
        return Kind::fromMessage(message);
    } catch (const protocol::MalformedMessage& malformed) {
        throw MalformedMessage(malformed.what());
    }
}

}  // namespace gdo::gui
