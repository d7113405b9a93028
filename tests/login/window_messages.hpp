#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"

namespace gdo::test {

// Messages the launcher posts to the window, as the login, launch and update check tests
// expect them.
inline nlohmann::json status(const std::string& text) {
    return nlohmann::json::array({messagetypes::LAUNCHER_STATUS, text});
}
inline nlohmann::json error(const std::string& text) {
    return nlohmann::json::array({messagetypes::LAUNCHER_ERROR, text});
}
inline const nlohmann::json AUTHING = status(localizer::GUI_Authing);
inline const nlohmann::json FAREWELL = status(localizer::GUI_PlayGameFarewell);
inline const nlohmann::json CLEARED = status("");

}  // namespace gdo::test
