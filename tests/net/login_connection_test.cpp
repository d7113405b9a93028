#include "net/login_connection.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"
#include "support/tls_test_server.hpp"

namespace gdo::net {
namespace {

using namespace std::chrono_literals;
using test::TestPki;
using test::TlsTestServer;

constexpr const char* TARGET = "/api/login?format=json";

// A loopback account server that answers every login with a fixed reply and counts requests.
struct AccountServer {
    explicit AccountServer(const TestPki& pki = TestPki::shared(),
                           std::chrono::milliseconds delay = 0ms)
        : server(pki) {
        server.http().Post("/api/login", [this, delay](const httplib::Request& request,
                                                       httplib::Response& response) {
            ++requests;
            lastBody = request.body;
            lastHost = request.get_header_value("Host");
            std::this_thread::sleep_for(delay);
            response.set_content(R"({"success":"true"})", "application/json");
        });
        server.start();
    }

    TlsTestServer server;
    std::atomic<int> requests{0};
    std::string lastBody;
    std::string lastHost;
};

std::string bodyText(LoginConnection& connection) {
    return std::string(asText(connection.readBody()));
}

TEST(LoginConnection, RequestBytes) {
    struct Case {
        std::string host;
        int port;
        std::string body;
        std::string head;
    };
    const std::vector<Case> cases = {
        {"www.glimmerdale.example", 443, "username=u&password=p",
         "Host: www.glimmerdale.example\r\nAccept-Encoding: identity\r\nContent-Length: 21\r\n"},
        {"127.0.0.1", 47443, "queueToken=q-1",
         "Host: 127.0.0.1:47443\r\nAccept-Encoding: identity\r\nContent-Length: 14\r\n"},
        {"localhost", 80, "",
         "Host: localhost:80\r\nAccept-Encoding: identity\r\nContent-Length: 0\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatLoginRequest(c.host, c.port, TARGET, c.body),
                  "POST /api/login?format=json HTTP/1.1\r\n" + c.head +
                      "Content-type: application/x-www-form-urlencoded\r\n\r\n" + c.body);
    }
}

TEST(LoginConnection, PostsAndReadsTheReplyOverVerifiedTls) {
    AccountServer account;
    LoginConnection connection("127.0.0.1", account.server.port(),
                               TrustStore{TestPki::shared().caFile.string()}, 5s);
    connection.post(TARGET, "username=a+b&password=%26");
    EXPECT_EQ(connection.readStatusLine(), 200);
    EXPECT_EQ(bodyText(connection), R"({"success":"true"})");
    EXPECT_EQ(account.lastBody, "username=a+b&password=%26");
    EXPECT_EQ(account.lastHost, account.server.authority());
}

TEST(LoginConnection, NameIsCheckedAgainstTheCertificate) {
    AccountServer account;
    // The test certificate names 127.0.0.1 and localhost; "localhost" passes as a name too.
    LoginConnection connection("localhost", account.server.port(),
                               TrustStore{TestPki::shared().caFile.string()}, 5s);
    connection.post(TARGET, "queueToken=q");
    EXPECT_EQ(connection.readStatusLine(), 200);
}

TEST(LoginConnection, RefusedPeersGiveNoStatusLine) {
    test::TempDir otherDir;
    const TestPki otherHost = TestPki::make(otherDir / "host", "otherhost.example");
    const TestPki otherCa = TestPki::make(otherDir / "ca", "127.0.0.1 localhost");

    AccountServer wrongName(otherHost);
    AccountServer trusted;
    struct Case {
        const char* what;
        int port;
        std::string caFile;
    };
    const std::vector<Case> cases = {
        {"certificate for another host name", wrongName.server.port(), otherHost.caFile.string()},
        {"CA outside the trust store", trusted.server.port(), otherCa.caFile.string()},
        {"system store alone", trusted.server.port(), ""},
    };
    for (const auto& c : cases) {
        LoginConnection connection("127.0.0.1", c.port, TrustStore{c.caFile}, 5s);
        connection.post(TARGET, "username=u&password=secret");
        EXPECT_EQ(connection.readStatusLine(), std::nullopt) << c.what;
    }
    EXPECT_EQ(wrongName.requests, 0) << "nothing was sent to a refused peer";
    EXPECT_EQ(trusted.requests, 0) << "nothing was sent to a refused peer";
}

TEST(LoginConnection, RefusedConnectionGivesNoStatusLine) {
    int closedPort = 0;
    {
        AccountServer gone;
        closedPort = gone.server.port();
    }
    LoginConnection connection("127.0.0.1", closedPort,
                               TrustStore{TestPki::shared().caFile.string()}, 5s);
    connection.post(TARGET, "username=u&password=p");
    EXPECT_EQ(connection.readStatusLine(), std::nullopt);
}

TEST(LoginConnection, SilentServerTimesOut) {
    AccountServer slow(TestPki::shared(), 1500ms);
    LoginConnection connection("127.0.0.1", slow.server.port(),
                               TrustStore{TestPki::shared().caFile.string()}, 300ms);
    connection.post(TARGET, "username=u&password=p");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.readStatusLine(), std::nullopt);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 1200ms);
}

}  // namespace
}  // namespace gdo::net
