// CheckForUpdates in a real launcher process, the launcher information served by the dev
// server over loopback TLS.
#include <gtest/gtest.h>

#include "login/login_site.hpp"
#include "login/window_messages.hpp"
#include "platform/platform.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"

namespace gdo::test {
namespace {

using nlohmann::json;
using namespace messagetypes;
using namespace std::chrono_literals;

constexpr const char* DOCUMENT = "launcher/linux/gdo_launcher.json";

enum class After { Patch, PatchKeepingStatus, Off, Crash };

struct Case {
    const char* what;
    std::optional<std::string> document;  // none: not published
    json fault = nullptr;                 // on the document's path
    std::vector<json> posted = {};
    After after = After::Patch;
    std::string crashLine = "";
    std::optional<std::string> version = "1.2.6";
};

void expectAfter(LoginRun& run, const Case& c) {
    switch (c.after) {
        case After::Patch:
        case After::PatchKeepingStatus:
            run.expect(status(localizer::GUI_CheckingForUpdates), "Patch follows");
            run.expect(json::array({LAUNCHER_PROGRESS, -1}));
            if (c.after == After::Patch) {
                run.expect(status(""), "GetCredentials clears the status line");
            } else {
                run.expect(status(localizer::UnableToCheckForUpdates),
                           "GetCredentials puts the update check's text back over the Patch "
                           "stage's");
            }
            run.expectQuiet();
            break;
        case After::Off:
            run.expect(json(LAUNCHER_EXIT));
            EXPECT_EQ(run.launcher().waitForExit(), 0);
            break;
        case After::Crash:
            run.expect(json::array({LAUNCHER_ERROR, localizer::ERR_UnknownTraceback, true}));
            EXPECT_EQ(run.launcher().waitForExit(), 0);
            EXPECT_EQ(run.crashReport().substr(0, run.crashReport().find('\n')), c.crashLine);
            break;
    }
}

TEST(CheckForUpdates, EachPath) {
    AccountSite site;
    const std::string home = "https://" + site.authority() + "/";
    const auto update = [](json version, json notes, json address) {
        return json::array({LAUNCHER_VERSION_UPDATE, version, notes, address});
    };
    const std::vector<Case> cases = {
        {"newer, with notes and address",
         R"([{"version":"1.2.10","rnotes":"Fixes\nmore %s","update":"https://dl.example/new"}])",
         nullptr,
         {update("1.2.10", "Fixes\nmore %s", "https://dl.example/new")},
         After::Off},
        {"newer, without notes or address",
         R"([{"version":"01.2.7"}])",
         nullptr,
         {update("01.2.7", nullptr, home)},
         After::Off},
        {"newer behind a redirect",
         std::nullopt,
         {{"redirect", "https://" + site.authority() + "/moved.json"}},
         {update("2.0.0", nullptr, home)},
         After::Off},
        {"same version", R"([{"version":"1.2.6","rnotes":"n"}])"},
        {"older version", R"([{"version":"1.2.5"}])"},
        {"different segment count", R"([{"version":"1.3"}])"},
        {"no version", R"([{"rnotes":"n"}])"},
        {"only the first entry counts", R"([{"version":"1.0.0"},{"version":"9.9.9"}])"},
        {"development build fetches nothing",
         R"([{"version":"9.9.9"}])",
         nullptr,
         {},
         After::Patch,
         "",
         std::nullopt},
        {"not published",
         std::nullopt,
         nullptr,
         {status(localizer::UnableToCheckForUpdates)},
         After::PatchKeepingStatus},
        {"server error",
         R"([{"version":"9.9.9"}])",
         {{"status", 500}},
         {status(localizer::UnableToCheckForUpdates)},
         After::PatchKeepingStatus},
        {"body cut off",
         R"([{"version":"9.9.9"}])",
         {{"reset_after_bytes", 3}},
         {status(localizer::UnableToCheckForUpdates)},
         After::PatchKeepingStatus},
        {"not JSON",
         "<html>",
         nullptr,
         {json::array({LAUNCHER_ERROR, localizer::codedError(localizer::ErrorCode::ERR001)})}},
        {"a number too large to hold",
         R"([{"version":"9.9.9","size":1e400}])",
         nullptr,
         {json::array({LAUNCHER_ERROR, localizer::codedError(localizer::ErrorCode::ERR001)})}},
        {"not a list",
         R"({"version":"9.9.9"})",
         nullptr,
         {},
         After::Crash,
         "gdo::(anonymous namespace)::LauncherInfoError: the launcher information is not a "
         "non-empty list"},
        {"empty list",
         "[]",
         nullptr,
         {},
         After::Crash,
         "gdo::(anonymous namespace)::LauncherInfoError: the launcher information is not a "
         "non-empty list"},
        {"version not text",
         R"([{"version":1.3}])",
         nullptr,
         {},
         After::Crash,
         "gdo::(anonymous namespace)::LauncherInfoError: the launcher information's \"version\" "
         "is not text"},
        {"segment read when reached",
         R"([{"version":"1.2.x"}])",
         nullptr,
         {},
         After::Crash,
         "gdo::WholeNumberError: not a decimal whole number: \"x\""},
        {"segment never reached",
         R"([{"version":"2.0.x"}])",
         nullptr,
         {update("2.0.x", nullptr, home)},
         After::Off},
    };
    site.put("moved.json", R"([{"version":"2.0.0"}])");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        site.clearFaults();
        if (c.document) {
            site.put(DOCUMENT, *c.document);
        } else {
            site.remove(DOCUMENT);
        }
        if (!c.fault.is_null()) site.setFaults({{std::string("/") + DOCUMENT, c.fault}});
        LoginRun run(site, {.version = c.version});
        run.expect(status(""), "start-up clears the status line");
        for (const auto& message : c.posted) run.expect(message);
        expectAfter(run, c);
        EXPECT_TRUE(run.errorLines().empty()) << run.launcher().standardOutput();
    }
}

TEST(CheckForUpdates, UnreachableHostIsAFailedFetch) {
    AccountSite site;
    int closedPort = 0;
    {
        AccountSite gone;
        closedPort = gone.port();
    }
    Endpoints endpoints = site.endpoints();
    endpoints.download.port = closedPort;
    LoginRun run(site, {.version = "1.2.6", .endpoints = endpoints});
    run.expect(status(""));
    run.expect(status(localizer::UnableToCheckForUpdates));
    run.expect(status(localizer::GUI_CheckingForUpdates));
}

// The failed check's text comes back once, at the first wait for credentials; after a game
// that ended normally the wait keeps "play again" on the line as ever.
TEST(CheckForUpdates, FailedCheckTextIsPutBackAtTheFirstWaitOnly) {
    AccountSite site;
    site.setAccounts({{"alice", {{"password", "pw"}}}});
    LoginRun run(site, {.version = "1.2.6",
                        .environment = {{"GDO_ENGINE_EXIT", "0"}, {"GDO_ENGINE_RUN_MS", "100"}}});
    run.expect(status(""));
    run.expect(status(localizer::UnableToCheckForUpdates));
    run.expect(status(localizer::GUI_CheckingForUpdates));
    run.expect(json::array({LAUNCHER_PROGRESS, -1}));
    run.expect(status(localizer::UnableToCheckForUpdates), "put back over the Patch stage's text");
    run.sendCredentials("alice", "pw");
    run.expect(AUTHING);
    run.expect(FAREWELL);
    run.expect(json(LAUNCHER_HIDE));
    run.expect(json(LAUNCHER_CLEAR_PASSWORD));
    run.expect(json(LAUNCHER_SHOW));
    run.expect(json(LAUNCHER_ENABLE_CONTROLS));
    run.expect(status(localizer::GUI_PlayAgain));
    run.expectQuiet(1800ms);
}

TEST(CheckForUpdates, DocumentOfEachPlatform) {
    Endpoints endpoints;
    endpoints.download = {"dl.example", 443};
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"win32", "https://dl.example/launcher/windows/gdo_launcher.json"},
        {"linux2", "https://dl.example/launcher/linux/gdo_launcher.json"},
        {"darwin", "https://dl.example/launcher/mac/gdo_launcher.json"},
        {"sunos5", "https://dl.example/launcher/windows/gdo_launcher.json"},
    };
    for (const auto& [platform, url] : cases) EXPECT_EQ(endpoints.launcherInfoUrl(platform), url);
    EXPECT_EQ(platform::platformIdentifier(), "linux2");
}

}  // namespace
}  // namespace gdo::test
