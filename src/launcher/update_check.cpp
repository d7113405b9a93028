// The check for a newer launcher.
#include "launcher/json_reply.hpp"
#include "launcher/launcher.hpp"
#include "launcher/version_cmp.hpp"
#include "net/http_get.hpp"
#include "platform/platform.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messages.hpp"

namespace gdo {

using channel::Message;
using namespace std::chrono_literals;

namespace {

// The document is a few hundred bytes; a larger reply is no such document and fails the fetch
// before it can exhaust memory.
constexpr std::size_t MAX_LAUNCHER_INFO_BYTES = std::size_t{1} << 20;

// The launcher information document is not of the documented form.
class LauncherInfoError : public Error {
public:
    using Error::Error;
};

// The first entry of the document: an object describing the newest launcher.
const Message& newestLauncher(const Message& document) {
    if (!document.is_array() || document.empty()) {
        throw LauncherInfoError("the launcher information is not a non-empty list");
    }
    if (!document.front().is_object()) {
        throw LauncherInfoError("the launcher information's first entry is not an object");
    }
    return document.front();
}

// The text under `key`; nothing when the entry has none, or has null and `nullIsNone`.
std::optional<std::string> textUnder(const Message& entry, const char* key, bool nullIsNone) {
    const auto found = entry.find(key);
    if (found == entry.end() || (found->is_null() && nullIsNone)) return std::nullopt;
    if (!found->is_string()) {
        throw LauncherInfoError(std::string("the launcher information's \"") + key +
                                "\" is not text");
    }
    return found->get<std::string>();
}

std::string textOr(const Message& entry, const char* key, const std::string& fallback) {
    return textUnder(entry, key, false).value_or(fallback);
}

}  // namespace

void GDOLauncher::enterCheckForUpdates() {
    if (!version) {
        request("Patch");
        return;
    }

    net::GetOptions options;
    options.connectTimeout = 30s;
    options.stallTimeout = 60s;
    options.followRedirects = true;
    options.maxBodyBytes = MAX_LAUNCHER_INFO_BYTES;
    net::Response response;
    try {
        response = net::httpGet(endpoints.launcherInfoUrl(platform::platformIdentifier()),
                                endpoints.trust, options);
    } catch (const net::NetError&) {
        response.status = 0;
    }
    if (response.status < 200 || response.status > 299) {
        sendOutput(protocol::Status{localizer::UnableToCheckForUpdates});
        dontClearMessage = true;
        updateCheckStatus = localizer::UnableToCheckForUpdates;
        request("Patch");
        return;
    }

    const std::optional<Message> document = readJsonReply(asText(response.body));
    if (!document) {
        sendOutput(
            protocol::ErrorNotice{.text = localizer::codedError(localizer::ErrorCode::ERR001)});
        request("Patch");
        return;
    }

    const Message& newest = newestLauncher(*document);
    const std::string published = textOr(newest, "version", "0.0.0");
    if (versionCmp(published, *version) != VersionComparison::Newer) {
        request("Patch");
        return;
    }
    sendOutput(protocol::VersionUpdate{
        .version = published,
        .releaseNotes = textUnder(newest, "rnotes", true),
        .downloadUrl = textOr(newest, "update", endpoints.downloadLocation())});
    request("Off");
}

}  // namespace gdo
