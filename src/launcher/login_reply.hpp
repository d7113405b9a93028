#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "channel/message.hpp"
#include "common/error.hpp"

namespace gdo {

// A login reply whose fields are not of the kinds the launcher relies on. Its text names the
// field, never its value, since replies carry play cookies.
class LoginReplyError : public Error {
public:
    using Error::Error;
};

// The account server's parsed JSON reply, read with the defaults of its absent keys.
class LoginReply {
public:
    // Throws LoginReplyError unless `reply` is a JSON object.
    explicit LoginReply(const nlohmann::json& reply);

    // `success` when it is text ("false" when absent); nothing when it is any other kind, which
    // selects no branch.
    std::optional<std::string> success() const;
    // The text under `key`, or `fallback` when the key is absent.
    std::string text(const char* key, const std::string& fallback) const;
    // The text under `key`; nothing when the key is absent or null.
    std::optional<std::string> optionalText(const char* key) const;
    // A whole number of seconds under `key`: a JSON number cut toward zero, or text holding a
    // decimal whole number; `fallback` when the key is absent.
    std::int64_t wholeSeconds(const char* key, std::int64_t fallback) const;

private:
    const nlohmann::json& reply_;
};

}  // namespace gdo
