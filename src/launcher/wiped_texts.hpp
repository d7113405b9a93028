#pragma once

#include "channel/message.hpp"
#include "common/wipe.hpp"

namespace gdo {

// Wipes every text value in a message (a credentials pair, a login reply) when it goes out of
// scope, so that the secrets it held leave no copy in freed memory.
class WipedTexts {
public:
    explicit WipedTexts(channel::Message& message) : message_(message) {}
    ~WipedTexts() {
        try {
            wipeTexts(message_);
        } catch (...) {
            // Walking a value that is neither array nor object throws nothing; nothing to do.
        }
    }
    WipedTexts(const WipedTexts&) = delete;
    WipedTexts& operator=(const WipedTexts&) = delete;

private:
    static void wipeTexts(channel::Message& message) {
        if (message.is_string()) wipe(message.get_ref<std::string&>());
        if (message.is_array() || message.is_object()) {
            for (channel::Message& element : message) wipeTexts(element);
        }
    }

    channel::Message& message_;
};

}  // namespace gdo
