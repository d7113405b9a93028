// The six login states in a real launcher process against the dev server over loopback TLS.
#include <gtest/gtest.h>

#include "login/login_site.hpp"
#include "login/window_messages.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"

namespace gdo::test {
namespace {

using nlohmann::json;
using namespace messagetypes;
using localizer::ErrorCode;

const std::string PASSWORD = "Pw-9f3b-secret";

// Where the launcher is after the messages of a reply, and how that shows.
enum class Next { GetCredentials, Off, LaunchGame, GetTFACode, Ended, Crash };

struct ReplyRow {
    const char* what;
    json account;  // the account "alice" logs in to with PASSWORD
    json fault;    // the fault on the login path, or null
    std::vector<json> posted;
    Next next;
    std::string crashLine = "";  // first line of crash.txt for Next::Crash
};

void expectNext(LoginRun& run, const ReplyRow& row) {
    switch (row.next) {
        case Next::GetCredentials:
            run.expect(CLEARED, row.what);
            run.expectQuiet();
            EXPECT_TRUE(run.launcher().running()) << row.what << ": waits for new credentials";
            break;
        case Next::Off:
            run.expect(json(LAUNCHER_EXIT), row.what);
            EXPECT_EQ(run.launcher().waitForExit(), 0) << row.what;
            break;
        case Next::LaunchGame:
            run.expect(FAREWELL, row.what);
            break;
        case Next::GetTFACode:
            run.expect(CLEARED, row.what);
            run.expect(json::array({LAUNCHER_REQUEST_TFA, row.account.value("banner", "")}),
                       row.what);
            break;
        case Next::Ended:
            EXPECT_EQ(run.launcher().waitForExit(), 0) << row.what;
            run.expectQuiet(std::chrono::milliseconds(100));
            break;
        case Next::Crash:
            run.expect(json::array({LAUNCHER_ERROR, localizer::ERR_UnknownTraceback, true}),
                       row.what);
            EXPECT_EQ(run.launcher().waitForExit(), 0) << row.what;
            EXPECT_EQ(run.crashReport().substr(0, run.crashReport().find('\n')), row.crashLine)
                << row.what;
            break;
    }
}

TEST(LoginExchange, EachReplyPostsItsMessagesAndGoesOn) {
    const json cookie = {{"cookie", "c00k1e"}, {"gameserver", "127.0.0.1:7777"}};
    const std::vector<ReplyRow> rows = {
        {"no status line",
         {},
         {{"close_without_status", true}},
         {error(localizer::codedError(ErrorCode::ERR006))},
         Next::GetCredentials},
        {"malformed status line",
         {},
         {{"malformed_status", "HTTP/1.1 abc"}},
         {error(localizer::codedError(ErrorCode::ERR006))},
         Next::GetCredentials},
        {"status 503 is ERR006 alone",
         {},
         {{"status", 503}},
         {error(localizer::codedError(ErrorCode::ERR006))},
         Next::GetCredentials},
        {"status 404",
         {},
         {{"status", 404}},
         {error(localizer::non200Error(404))},
         Next::GetCredentials},
        {"redirect is not followed",
         {},
         {{"redirect", "https://127.0.0.1:1/elsewhere"}},
         {error(localizer::non200Error(302))},
         Next::GetCredentials},
        {"body not JSON",
         {{"rawReply", "<html>not json</html>"}},
         nullptr,
         {error(localizer::codedError(ErrorCode::ERR001))},
         Next::Off},
        // The JSON reader holds no number past the range of a double: such a reply cannot be
        // read, whatever the number's key.
        {"a number too large to hold beside success",
         {{"rawReply", R"({"success":"false","x":1e400})"}},
         nullptr,
         {error(localizer::codedError(ErrorCode::ERR001))},
         Next::Off},
        {"an eta too large to hold",
         {{"rawReply", R"({"success":"delayed","eta":1e400,"queueToken":"q"})"}},
         nullptr,
         {error(localizer::codedError(ErrorCode::ERR001))},
         Next::Off},
        {"body reset midway",
         cookie,
         {{"reset_after_bytes", 5}},
         {error(localizer::codedError(ErrorCode::ERR001))},
         Next::Off},
        {"body length not a number",
         cookie,
         {{"bad_content_length", "abc"}},
         {error(localizer::codedError(ErrorCode::ERR001))},
         Next::Off},
        {"body ends with the connection",
         cookie,
         {{"no_content_length", true}},
         {},
         Next::LaunchGame},
        {"accepted", cookie, nullptr, {}, Next::LaunchGame},
        {"refused with a banner",
         {{"kind", "refuse"}, {"banner", "Your account is suspended."}},
         nullptr,
         {error("Your account is suspended."), json(LAUNCHER_CLEAR_PASSWORD)},
         Next::GetCredentials},
        {"refused without a banner",
         {{"password", "other"}},
         nullptr,
         {error(localizer::ERR_InvalidLogin), json(LAUNCHER_CLEAR_PASSWORD)},
         Next::GetCredentials},
        {"two-step with a banner",
         {{"kind", "twostep"}, {"banner", "Enter the code"}, {"responseToken", "t"}, {"code", "1"}},
         nullptr,
         {},
         Next::GetTFACode},
        {"two-step without a banner",
         {{"kind", "twostep"}, {"responseToken", "t"}, {"code", "1"}},
         nullptr,
         {},
         Next::GetTFACode},
        {"two-step without a token",
         {{"kind", "twostep"}},
         nullptr,
         {error(localizer::codedError(ErrorCode::ERR005))},
         Next::Off},
        {"queued, then accepted",
         {{"kind", "queue"}, {"rounds", 1}, {"eta", 0}},
         nullptr,
         {status(localizer::queueText(0))},
         Next::LaunchGame},
        {"queued without a token",
         {{"kind", "queue"}, {"eta", 0}, {"queueToken", false}},
         nullptr,
         {status(localizer::queueText(0)), error(localizer::codedError(ErrorCode::ERR007))},
         Next::Off},
        {"success as the literal true", {{"reply", {{"success", true}}}}, nullptr, {}, Next::Ended},
        {"success of another text", {{"reply", {{"success", "TRUE"}}}}, nullptr, {}, Next::Ended},
        {"top level not an object",
         {{"reply", json::array({"success", "true"})}},
         nullptr,
         {},
         Next::Crash,
         "gdo::LoginReplyError: the login reply is not a JSON object"},
        {"eta that is no number",
         {{"reply", {{"success", "delayed"}, {"eta", "soon"}, {"queueToken", "q"}}}},
         nullptr,
         {},
         Next::Crash,
         "gdo::WholeNumberError: not a decimal whole number: \"soon\""},
        {"eta null",
         {{"reply", {{"success", "delayed"}, {"eta", nullptr}, {"queueToken", "q"}}}},
         nullptr,
         {},
         Next::Crash,
         "gdo::LoginReplyError: the login reply's \"eta\" is not a whole number of seconds"},
    };
    AccountSite site;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        json account = row.account;
        if (!account.contains("password")) account["password"] = PASSWORD;
        site.setAccounts({{"alice", account}});
        if (row.fault.is_null()) {
            site.clearFaults();
        } else {
            site.setFaults({{"/api/login", row.fault}});
        }
        LoginRun run(site);
        run.reachCredentials();
        run.sendCredentials("alice", PASSWORD);
        run.expect(AUTHING, row.what);
        for (const auto& message : row.posted) run.expect(message, row.what);
        expectNext(run, row);
        EXPECT_TRUE(run.errorLines().empty())
            << row.what << ": " << run.launcher().standardOutput();
        EXPECT_EQ(run.everythingWritten().find(PASSWORD), std::string::npos)
            << "the password leaked";
    }
}

}  // namespace
}  // namespace gdo::test
