#include "protocol/messages.hpp"

#include "protocol/message_elements.hpp"

namespace gdo::protocol {

channel::Message ErrorNotice::toMessage() const {
    if (closeWindow) return channel::Message::array({TYPE, text, true});
    return channel::Message::array({TYPE, text});
}

ErrorNotice ErrorNotice::fromMessage(const channel::Message& message) {
    return {.text = textAt(message, 1), .closeWindow = flagSetAt(message, 2)};
}

channel::Message VersionUpdate::toMessage() const {
    const channel::Message notes = releaseNotes ? channel::Message(*releaseNotes) : nullptr;
    return channel::Message::array({TYPE, version, notes, downloadUrl});
}

VersionUpdate VersionUpdate::fromMessage(const channel::Message& message) {
    return {.version = textAt(message, 1),
            .releaseNotes = optionalTextAt(message, 2),
            .downloadUrl = textAt(message, 3)};
}

channel::Message TwoStepRequest::toMessage() const {
    return channel::Message::array({TYPE, banner});
}

TwoStepRequest TwoStepRequest::fromMessage(const channel::Message& message) {
    return {.banner = textAt(message, 1)};
}

channel::Message Status::toMessage() const {
    return channel::Message::array({TYPE, text});
}

Status Status::fromMessage(const channel::Message& message) {
    return {.text = textAt(message, 1)};
}

channel::Message Progress::toMessage() const {
    return channel::Message::array({TYPE, percent ? channel::Message(*percent) : nullptr});
}

Progress Progress::fromMessage(const channel::Message& message) {
    return {.percent = wholeNumberAt(message, 1)};
}

}  // namespace gdo::protocol
