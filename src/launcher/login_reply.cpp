#include "launcher/login_reply.hpp"

#include <cmath>
#include <limits>

#include "launcher/whole_number.hpp"

namespace gdo {
namespace {

[[noreturn]] void notOfKind(const char* key, const char* kind) {
    throw LoginReplyError(std::string("the login reply's \"") + key + "\" is not " + kind);
}

}  // namespace

LoginReply::LoginReply(const nlohmann::json& reply) : reply_(reply) {
    if (!reply_.is_object()) throw LoginReplyError("the login reply is not a JSON object");
}

std::optional<std::string> LoginReply::success() const {
    const auto found = reply_.find("success");
    if (found == reply_.end()) return "false";
    if (!found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string LoginReply::text(const char* key, const std::string& fallback) const {
    const auto found = reply_.find(key);
    if (found == reply_.end()) return fallback;
    if (!found->is_string()) notOfKind(key, "text");
    return found->get<std::string>();
}

std::optional<std::string> LoginReply::optionalText(const char* key) const {
    const auto found = reply_.find(key);
    if (found == reply_.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) notOfKind(key, "text");
    return found->get<std::string>();
}

std::int64_t LoginReply::wholeSeconds(const char* key, std::int64_t fallback) const {
    const auto found = reply_.find(key);
    if (found == reply_.end()) return fallback;
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(value);
        }
        notOfKind(key, "a whole number of seconds that fits");
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    if (found->is_number_float()) {
        const double cut = std::trunc(found->get<double>());
        // [-2^63, 2^63): the doubles that convert to a 64-bit integer.
        if (cut >= -9223372036854775808.0 && cut < 9223372036854775808.0) {
            return static_cast<std::int64_t>(cut);
        }
        notOfKind(key, "a whole number of seconds that fits");
    }
    if (found->is_string()) {
        if (const auto value = WholeNumber::parse(found->get<std::string>()).toInt64())
            return *value;
        notOfKind(key, "a whole number of seconds that fits");
    }
    notOfKind(key, "a whole number of seconds");
}

}  // namespace gdo
