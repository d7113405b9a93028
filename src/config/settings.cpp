#include "config/settings.hpp"

#include <string_view>

#include "settings_build.hpp"

namespace gdo::settings {

static std::optional<std::string> builtInVersion() {
    const std::string_view version = build::VERSION;
    if (version.empty()) return std::nullopt;
    return std::string(version);
}

const Endpoints& builtInEndpoints() {
    static const Endpoints endpoints{
        HostPort::parse(build::WEBSITE_HOST),  HostPort::parse(build::CONTENT_HOST),
        HostPort::parse(build::DOWNLOAD_HOST), HostPort::parse(build::STATUS_HOST),
        net::TrustStore{build::TRUST_CA_FILE}, build::RELEASE_PUBLIC_KEY};
    return endpoints;
}

const std::optional<std::string> Version = builtInVersion();
const std::string DefaultJSONLauncherInfo = builtInEndpoints().defaultLauncherInfoUrl();
const std::map<std::string, std::string> JSONLauncherDict = builtInEndpoints().launcherInfoUrls();
const std::string DefaultDownloadLocation = builtInEndpoints().downloadLocation();
const HostPort SSLConnection = builtInEndpoints().website;

}  // namespace gdo::settings
