// The launcher information document through a real launcher session's update check: the input's
// first line is the launcher's own version, the rest the document served for this platform.
// Whatever it holds, the session offers an update exactly when versionCmp calls the published
// version newer, with the version as published, and then ends through Off; a document that is
// no JSON it can hold is reported as unreadable; versionCmp itself answers consistently in both
// directions.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "channel/queue.hpp"
#include "launcher/launcher.hpp"
#include "launcher/version_cmp.hpp"
#include "launcher/whole_number.hpp"
#include "platform/platform.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"
#include "support/scripted_http.hpp"

namespace {

using gdo::VersionComparison;
using gdo::channel::Message;
using gdo::fuzz::ScriptedHttp;
namespace messagetypes = gdo::messagetypes;

const Message UNREADABLE = Message::array(
    {messagetypes::LAUNCHER_ERROR, gdo::localizer::codedError(gdo::localizer::ErrorCode::ERR001)});

gdo::Endpoints fuzzEndpoints() {
    gdo::Endpoints endpoints;
    endpoints.website = {"web.fuzz", 443};
    endpoints.content = {"content.fuzz", 443};
    endpoints.download = {"download.fuzz", 443};
    endpoints.status = {"status.fuzz", 443};
    return endpoints;
}

std::optional<VersionComparison> compared(const std::string& published, const std::string& own) {
    try {
        return gdo::versionCmp(published, own);
    } catch (const gdo::WholeNumberError&) {
        return std::nullopt;
    }
}

// Newer one way is not newer the other way; no answer is no answer both ways; a version is
// never newer than itself.
void checkVersionCmp(const std::string& a, const std::string& b) {
    const auto forth = compared(a, b);
    const auto back = compared(b, a);
    if (forth && back) {
        if (*forth == VersionComparison::Newer && *back != VersionComparison::NotNewer)
            std::abort();
        if ((*forth == VersionComparison::NoAnswer) != (*back == VersionComparison::NoAnswer))
            std::abort();
    }
    if (const auto same = compared(a, a); same && *same != VersionComparison::NotNewer)
        std::abort();
}

// The published version, when the document's first entry is an object stating one as text or
// stating none, which stands for "0.0.0".
std::optional<std::string> publishedVersion(const std::string& document) {
    const auto parsed = Message::parse(document, nullptr, false);
    if (!parsed.is_array() || parsed.empty() || !parsed.front().is_object()) return std::nullopt;
    const auto version = parsed.front().find("version");
    if (version == parsed.front().end()) return "0.0.0";
    if (!version->is_string()) return std::nullopt;
    return version->get<std::string>();
}

std::vector<Message> runSession(const std::string& own) {
    auto toLauncher = gdo::channel::MessageQueue::create();
    auto toWindow = gdo::channel::MessageQueue::create();
    toLauncher.sender.reset();  // the window is gone: the wait for credentials ends the run
    try {
        gdo::GDOLauncher launcher(*toLauncher.receiver, *toWindow.sender, fuzzEndpoints(), own);
        launcher.start();
    } catch (const std::exception&) {
        // the crash path's business; the messages sent so far still count
    }
    std::vector<Message> sent;
    while (auto message = toWindow.receiver->tryTake()) sent.push_back(std::move(*message));
    return sent;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The patcher's initialisation logs each step; a fuzz run would drown in them.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDOUT_FILENO);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = std::min(input.find('\n'), input.size());
    const std::string own = input.substr(0, lineEnd);
    const std::string document = input.substr(std::min(lineEnd + 1, input.size()));

    ScriptedHttp::reset();
    ScriptedHttp::reply(fuzzEndpoints().launcherInfoUrl(gdo::platform::platformIdentifier()),
                        {.body = gdo::toBytes(document)});
    const std::vector<Message> sent = runSession(own);

    if (sent.empty() || sent.front() != Message::array({messagetypes::LAUNCHER_STATUS, ""}))
        std::abort();
    const auto update = std::find_if(sent.begin(), sent.end(), [](const Message& message) {
        return message.is_array() && message.size() == 4 &&
               message[0] == messagetypes::LAUNCHER_VERSION_UPDATE;
    });
    // A document the JSON reader cannot hold, a number too large among it, is reported as
    // unreadable, never taken to the crash path.
    const bool reported = std::find(sent.begin(), sent.end(), UNREADABLE) != sent.end();
    if (reported != !Message::accept(document)) std::abort();
    const std::optional<std::string> published = publishedVersion(document);
    const bool newer = published && compared(*published, own) == VersionComparison::Newer;
    if (newer != (update != sent.end())) std::abort();
    if (newer &&
        ((*update)[1] != *published || sent.back() != Message(messagetypes::LAUNCHER_EXIT)))
        std::abort();
    if (published) checkVersionCmp(*published, own);
    return 0;
}
