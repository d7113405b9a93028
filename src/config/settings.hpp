#pragma once

#include <map>
#include <optional>
#include <string>

#include "config/endpoints.hpp"

// The launcher's built-in configuration, fixed at build time.
namespace gdo::settings {

// The launcher's own version; null in a development build.
extern const std::optional<std::string> Version;

extern const std::string DefaultJSONLauncherInfo;
extern const std::map<std::string, std::string> JSONLauncherDict;
extern const std::string DefaultDownloadLocation;
extern const HostPort SSLConnection;
inline constexpr const char* LoginPostLocation = "/api/login?format=json";

// The hosts and trust store compiled into this build.
const Endpoints& builtInEndpoints();

}  // namespace gdo::settings
