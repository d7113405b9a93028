#include "protocol/localizer.hpp"

#include "config/settings.hpp"

namespace gdo::localizer {

const std::string GUI_UpdateCheckFailed = "Uh oh! The update check failed. Check " +
                                          settings::builtInEndpoints().statusPageUrl() +
                                          " for more information.";

std::string fill(std::string_view text, std::initializer_list<std::string_view> arguments) {
    std::string result;
    auto argument = arguments.begin();
    std::size_t position = 0;
    while (true) {
        const std::size_t placeholder = text.find("%s", position);
        if (placeholder == std::string_view::npos || argument == arguments.end()) break;
        result.append(text, position, placeholder - position);
        result.append(*argument++);
        position = placeholder + 2;
    }
    result.append(text.substr(position));
    return result;
}

std::string codedError(ErrorCode code) {
    switch (code) {
        case ErrorCode::ERR001:
            return fill("ERR001: %s", {ERR_JSONParseError});
        case ErrorCode::ERR005:
            return fill("ERR005: %s", {ERR_TFAWithoutToken});
        case ErrorCode::ERR006:
            return fill("ERR006: %s", {ERR_AccServerDown});
        case ErrorCode::ERR007:
            return fill("ERR007: %s", {ERR_DelayWithoutToken});
    }
    return {};
}

std::string non200Error(long status) {
    std::string message = fill("ERR002: %s", {ERR_Non200Resp});
    const std::string_view placeholder = "%(response)s";
    message.replace(message.find(placeholder), placeholder.size(), std::to_string(status));
    return message;
}

std::string queueText(long long seconds) {
    return fill(GUI_Queue, {std::to_string(seconds)});
}

std::string versionLabel(const std::optional<std::string>& version) {
    return fill(GUI_VersionLabel, {version ? std::string_view(*version) : "dev"});
}

std::string updateAvailable(std::string_view version, std::string_view releaseNotes) {
    return fill(LauncherUpdateAvailabile, {version, releaseNotes});
}

}  // namespace gdo::localizer
