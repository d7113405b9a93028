// An account server that never stops talking: a status line of megabytes, headers or a body
// without end, a body declared a terabyte long. The launcher reads each only to its bounds,
// takes the login's failure path within seconds, and the server finds that it stopped reading.
#include <gtest/gtest.h>

#include <chrono>

#include "login/login_site.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"
#include "support/scripted_tls_server.hpp"

namespace {

using gdo::localizer::ErrorCode;
using nlohmann::json;
using namespace gdo::messagetypes;
using namespace std::chrono_literals;

// What the launcher may read before giving up, with room for everything the loopback
// connection's buffers hold on the way.
constexpr std::size_t READ_BOUND = std::size_t{24} << 20;

json error(const std::string& text) {
    return json::array({LAUNCHER_ERROR, text});
}

TEST(HostileAccountServer, EndlessRepliesAreReadOnlyToTheirBounds) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const struct {
        const char* what;
        gdo::test::ScriptedTlsServer::Script script;
        std::vector<json> then;  // after the status that the login is being sent
    } cases[] = {
        {"a status line of megabytes",
         gdo::test::endlessReply("HTTP/1.1 200 ", std::string(65536, 'A')),
         {error(gdo::localizer::codedError(ErrorCode::ERR006)),
          json::array({LAUNCHER_STATUS, ""})}},
        {"headers without end",
         gdo::test::endlessReply(ok, "X-Filler: " + std::string(1000, 'h') + "\r\n"),
         {error(gdo::localizer::codedError(ErrorCode::ERR001)), json(LAUNCHER_EXIT)}},
        {"a body without end",
         gdo::test::endlessReply(ok + "\r\n{\"success\": \"", std::string(65536, 't')),
         {error(gdo::localizer::codedError(ErrorCode::ERR001)), json(LAUNCHER_EXIT)}},
        {"chunks without end",
         gdo::test::endlessReply(ok + "Transfer-Encoding: chunked\r\n\r\n",
                                 "4000\r\n" + std::string(0x4000, ' ') + "\r\n"),
         {error(gdo::localizer::codedError(ErrorCode::ERR001)), json(LAUNCHER_EXIT)}},
        {"a body declared a terabyte long",
         gdo::test::endlessReply(ok + "Content-Length: 1099511627776\r\n\r\n",
                                 std::string(65536, ' ')),
         {error(gdo::localizer::codedError(ErrorCode::ERR001)), json(LAUNCHER_EXIT)}},
    };
    gdo::test::AccountSite site;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gdo::test::ScriptedTlsServer server(c.script);
        gdo::Endpoints endpoints = site.endpoints();
        endpoints.website = {"127.0.0.1", server.port()};
        gdo::test::LoginRun run(site, {.endpoints = endpoints});
        run.reachCredentials();
        const std::size_t beforeLogin = server.bytesSent();
        run.sendCredentials("alice", "pw");
        run.expect(json::array({LAUNCHER_STATUS, gdo::localizer::GUI_Authing}));
        const auto sent = std::chrono::steady_clock::now();
        for (const json& message : c.then) run.expect(message);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 10s);
        std::this_thread::sleep_for(300ms);  // whatever the buffers still take
        EXPECT_LT(server.bytesSent() - beforeLogin, READ_BOUND);
    }
}

}  // namespace
