#include "config/endpoints.hpp"

#include <stdexcept>

#include "net/authority.hpp"

namespace gdo {

std::string HostPort::authority() const {
    return net::authority(host, port);
}

HostPort HostPort::parse(const std::string& authority) {
    const auto colon = authority.rfind(':');
    if (colon == std::string::npos || authority.find(']', colon) != std::string::npos) {
        return {authority, 443};
    }
    return {authority.substr(0, colon), std::stoi(authority.substr(colon + 1))};
}

static std::string httpsUrl(const HostPort& host, const std::string& path) {
    return "https://" + host.authority() + path;
}

std::string Endpoints::websiteUrl(const std::string& path) const {
    return httpsUrl(website, path);
}
std::string Endpoints::contentUrl(const std::string& path) const {
    return httpsUrl(content, path);
}
std::string Endpoints::downloadUrl(const std::string& path) const {
    return httpsUrl(download, path);
}

std::string Endpoints::statusPageUrl() const {
    return httpsUrl(status, "/status");
}

std::map<std::string, std::string> Endpoints::launcherInfoUrls() const {
    return {{"win32", downloadUrl("/launcher/windows/gdo_launcher.json")},
            {"linux2", downloadUrl("/launcher/linux/gdo_launcher.json")},
            {"darwin", downloadUrl("/launcher/mac/gdo_launcher.json")}};
}

std::string Endpoints::defaultLauncherInfoUrl() const {
    return downloadUrl("/launcher/windows/gdo_launcher.json");
}

std::string Endpoints::launcherInfoUrl(const std::string& platform) const {
    const auto urls = launcherInfoUrls();
    const auto found = urls.find(platform);
    return found != urls.end() ? found->second : defaultLauncherInfoUrl();
}

}  // namespace gdo
