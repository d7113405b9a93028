// Whole login conversations against the dev server: the request bytes, two-step codes, the
// queue, the connections held between states, refused certificates and a silent server.
#include <gtest/gtest.h>

#include <regex>

#include "login/login_site.hpp"
#include "login/window_messages.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"

namespace gdo::test {
namespace {

using nlohmann::json;
using namespace messagetypes;
using namespace std::chrono_literals;
using localizer::ErrorCode;

std::string loginRequest(const AccountSite& site, const std::string& body) {
    return "POST /api/login?format=json HTTP/1.1\r\nHost: " + site.authority() +
           "\r\nAccept-Encoding: identity\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-type: application/x-www-form-urlencoded\r\n\r\n" + body;
}

TEST(LoginFlows, RequestBytesAndFormEncoding) {
    struct Case {
        const char* what;
        std::string user;
        std::string password;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"space", "glimmer fan", "two words", "username=glimmer+fan&password=two+words"},
        {"ampersand and equals", "a&b", "c=d", "username=a%26b&password=c%3Dd"},
        {"non-ASCII", "J\xC3\xB6rg", "\xE2\x82\xAC\xF0\x9F\x94\x91",
         "username=J%C3%B6rg&password=%E2%82%AC%F0%9F%94%91"},
        {"kept characters and the rest", "Az09_.-", "+%~*/?#",
         "username=Az09_.-&password=%2B%25%7E%2A%2F%3F%23"},
    };
    AccountSite site;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        site.setAccounts(
            {{c.user, {{"password", c.password}, {"kind", "refuse"}, {"banner", "b"}}}});
        const std::size_t before = site.loginRequests().size();
        LoginRun run(site);
        run.reachCredentials();
        run.sendCredentials(c.user, c.password);
        run.expect(AUTHING);
        run.expect(error("b"), "the server decoded the name and password");
        EXPECT_EQ(site.loginRequests().substr(before), loginRequest(site, c.body));
    }
}

TEST(LoginFlows, TwoStepCodeAcceptedRefusedAndCancelled) {
    AccountSite site;
    site.setAccounts({{"carol",
                       {{"password", "Pw-77c1-secret"},
                        {"kind", "twostep"},
                        {"banner", "Code please"},
                        {"responseToken", "tfa carol&1"},
                        {"code", "Code-3141 59"},
                        {"wrongCodeBanner", "Wrong code"},
                        {"cookie", "carol-cookie"}}}});
    LoginRun run(site);
    run.reachCredentials();
    const auto twoStep = [&] {
        run.sendCredentials("carol", "Pw-77c1-secret");
        run.expect(AUTHING);
        run.expect(CLEARED);
        run.expect(json::array({LAUNCHER_REQUEST_TFA, "Code please"}));
    };

    twoStep();
    run.launcher().send(nullptr);  // cancelled: no error, and the credentials are gone
    run.expect(CLEARED);
    run.expectQuiet();

    twoStep();
    run.launcher().send("");  // an empty code is still a code
    run.expect(AUTHING);
    run.expect(error("Wrong code"));
    run.expect(json(LAUNCHER_CLEAR_PASSWORD));
    run.expect(CLEARED);

    twoStep();
    run.launcher().send("Code-3141 59");
    run.expect(AUTHING);
    run.expect(FAREWELL);

    const std::string credentials = "username=carol&password=Pw-77c1-secret";
    EXPECT_EQ(site.loginRequests(),
              loginRequest(site, credentials) + loginRequest(site, credentials) +
                  loginRequest(site, "appToken=&authToken=tfa+carol%261") +
                  loginRequest(site, credentials) +
                  loginRequest(site, "appToken=Code-3141+59&authToken=tfa+carol%261"));
    const std::string written = run.everythingWritten();
    EXPECT_EQ(written.find("Pw-77c1-secret"), std::string::npos) << "the password leaked";
    EXPECT_EQ(written.find("Code-3141"), std::string::npos) << "the code leaked";
}

TEST(LoginFlows, QueueEstimatesAndWaits) {
    struct Case {
        json eta;
        std::string shown;
        std::chrono::milliseconds leastWait;
    };
    const std::vector<Case> cases = {
        {0, "0", 1000ms},
        {2.9, "2", 2000ms},
        {-3, "-3", 1000ms},
        {"1", "1", 1000ms},
    };
    AccountSite site;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eta.dump());
        site.setAccounts({{"dave", {{"kind", "queue"}, {"rounds", 1}, {"eta", c.eta}}}});
        const std::size_t before = site.loginRequests().size();
        LoginRun run(site);
        run.reachCredentials();
        run.sendCredentials("dave", "pw");
        run.expect(AUTHING);
        run.expect(status(localizer::fill(localizer::GUI_Queue, {c.shown})));
        const auto queued = std::chrono::steady_clock::now();
        run.expect(FAREWELL, "the poll after the wait got the success reply");
        const auto waited = std::chrono::steady_clock::now() - queued;
        EXPECT_GE(waited, c.leastWait - 100ms);
        EXPECT_LT(waited, c.leastWait + 1500ms);
        const std::string requests = site.loginRequests().substr(before);
        EXPECT_TRUE(std::regex_search(requests, std::regex("\r\n\r\nqueueToken=q-[0-9a-f]{16}$")))
            << requests;
    }
    site.setAccounts({{"evan", {{"kind", "queue"}, {"rounds", 1}}}});
    LoginRun run(site);
    run.reachCredentials();
    run.sendCredentials("evan", "pw");
    run.expect(AUTHING);
    run.expect(status(localizer::fill(localizer::GUI_Queue, {"5"})), "no estimate shows 5");
    run.expectQuiet(4500ms);
    run.expect(FAREWELL, "and waits 5 seconds");
}

TEST(LoginFlows, ConnectionKeptAfterErrorsAndReplacedByTheNextLogin) {
    const std::vector<std::pair<const char*, json>> faults = {
        {"ERR002", {{"status", 404}}},
        {"ERR006", {{"malformed_status", "NOT HTTP"}}},
    };
    for (const auto& [what, fault] : faults) {
        SCOPED_TRACE(what);
        AccountSite site;
        site.setAccounts({{"alice", {{"password", "pw"}, {"kind", "refuse"}}}});
        site.setFaults({{"/api/login", fault}});
        LoginRun run(site);
        run.reachCredentials();
        std::set<std::string> previous;
        for (int attempt = 0; attempt < 2; ++attempt) {
            run.sendCredentials("alice", "pw");
            run.expect(AUTHING);
            run.next();  // the error
            run.expect(CLEARED);
            const auto held = run.connectionsTo(site.port());
            EXPECT_EQ(held.size(), 1u) << "the connection is kept after the error";
            for (const auto& socket : held) {
                EXPECT_FALSE(previous.contains(socket)) << "a new connection for each login";
            }
            previous = held;
        }
        site.clearFaults();
        run.sendCredentials("alice", "pw");
        run.expect(AUTHING);
        run.expect(error(localizer::ERR_InvalidLogin));
        run.expect(json(LAUNCHER_CLEAR_PASSWORD));
        run.expect(CLEARED);
        EXPECT_TRUE(run.connectionsTo(site.port()).empty())
            << "the old connection was replaced, the new one closed after its parsed reply";
    }
}

TEST(LoginFlows, UnreachableOrUntrustedServerIsERR006) {
    TempDir pkis;
    const TestPki otherHost = TestPki::make(pkis / "host", "otherhost.example");
    const TestPki otherCa = TestPki::make(pkis / "ca", "127.0.0.1 localhost");
    AccountSite trusted;
    AccountSite wrongName(otherHost);
    int closedPort = 0;
    {
        AccountSite gone;
        closedPort = gone.port();
    }
    struct Case {
        const char* what;
        AccountSite& site;
        Endpoints endpoints;
    };
    Endpoints refused = trusted.endpoints();
    refused.website.port = closedPort;
    const std::vector<Case> cases = {
        {"certificate for another host name", wrongName, wrongName.endpoints()},
        {"CA outside the trust store", trusted, trusted.endpoints(otherCa.caFile)},
        {"refused connection", trusted, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.site.setAccounts({{"alice", {{"password", "pw"}}}});
        const std::size_t before = c.site.loginRequests().size();
        LoginRun run(c.site, {.endpoints = c.endpoints});
        run.reachCredentials();
        run.sendCredentials("alice", "pw");
        run.expect(AUTHING);
        run.expect(error(localizer::codedError(ErrorCode::ERR006)));
        run.expect(CLEARED);
        run.expectQuiet();
        EXPECT_EQ(c.site.loginRequests().size(), before) << "nothing reached the server";
    }
}

TEST(LoginFlows, SilentServerTimesOutAsERR006) {
    AccountSite site;
    site.setAccounts({{"alice", {{"password", "pw"}}}});
    site.setFaults({{"/api/login", {{"delay_ms", 4000}}}});
    LoginRun run(site, {.loginTimeout = 1000ms});
    run.reachCredentials();
    run.sendCredentials("alice", "pw");
    run.expect(AUTHING);
    const auto sent = std::chrono::steady_clock::now();
    run.expect(error(localizer::codedError(ErrorCode::ERR006)));
    const auto waited = std::chrono::steady_clock::now() - sent;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 3000ms);
    run.expect(CLEARED);
}

}  // namespace
}  // namespace gdo::test
