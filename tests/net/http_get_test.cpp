#include "net/http_get.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "net/shared_connections.hpp"
#include "support/child_process.hpp"
#include "support/closed_port.hpp"
#include "support/file_content.hpp"
#include "support/noise.hpp"
#include "support/scripted_tls_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_test_server.hpp"

namespace gdo::net {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

TrustStore testTrust() {
    return {test::TestPki::shared().caFile.string()};
}

// A server with a plain document, a redirect to it and a large body.
class HttpGet : public ::testing::Test {
protected:
    HttpGet() {
        server.http().Get("/doc", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("the document", "text/plain");
        });
        server.http().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/doc");
        });
        server.http().Get("/large", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(asText(large)), "application/octet-stream");
        });
        server.start();
    }

    const Bytes large = test::noise(3 << 20, 5);
    test::TlsTestServer server;
};

TEST_F(HttpGet, RepliesAndFailuresAsTheCallerAskedForThem) {
    test::TempDir otherDir;
    const test::TestPki otherNames = test::TestPki::make(otherDir / "names", "other.example");
    const test::TestPki otherAuthority =
        test::TestPki::make(otherDir / "ca", "127.0.0.1 localhost");
    test::TlsTestServer wrongName(otherNames);
    wrongName.http().Get("/doc", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("x", "text/plain");
    });
    wrongName.start();

    struct Case {
        const char* label;
        std::string url;
        TrustStore trust;
        GetOptions options;
        long status;               // when it succeeds
        std::string body;          // when it succeeds
        std::string failure = {};  // part of the NetError's text otherwise
    };
    const Case cases[] = {
        {"a document", server.url("/doc"), testTrust(), {}, 200, "the document"},
        {"a missing document is a reply", server.url("/nothing"), testTrust(), {}, 404, ""},
        {"a redirect not followed", server.url("/moved"), testTrust(), {}, 302, ""},
        {"a redirect followed",
         server.url("/moved"),
         testTrust(),
         {.followRedirects = true},
         200,
         "the document"},
        {"a body within its cap",
         server.url("/doc"),
         testTrust(),
         {.maxBodyBytes = 12},
         200,
         "the document"},
        {"a body over its cap",
         server.url("/doc"),
         testTrust(),
         {.maxBodyBytes = 11},
         0,
         "",
         "larger than 11 bytes"},
        {"an untrusted authority",
         server.url("/doc"),
         {otherAuthority.caFile.string()},
         {},
         0,
         "",
         "SSL certificate problem"},
        {"the system store alone", server.url("/doc"), {}, {}, 0, "", "SSL certificate problem"},
        {"a certificate for another name",
         wrongName.url("/doc"),
         {otherNames.caFile.string()},
         {},
         0,
         "",
         "no alternative certificate subject name matches"},
        {"plain http",
         "http://" + server.authority() + "/doc",
         testTrust(),
         {},
         0,
         "",
         "not supported"},
        {"a refused connection",
         test::refusingBase() + "doc",
         testTrust(),
         {.connectTimeout = 5s},
         0,
         "",
         "Failed to connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            const Response reply = httpGet(c.url, c.trust, c.options);
            EXPECT_TRUE(c.failure.empty()) << "succeeded with status " << reply.status;
            EXPECT_EQ(reply.status, c.status);
            if (c.status == 200) {
                EXPECT_EQ(asText(reply.body), c.body);
            }
        } catch (const NetError& failure) {
            EXPECT_FALSE(c.failure.empty()) << failure.what();
            EXPECT_THAT(failure.what(), HasSubstr(c.failure));
        }
    }
}

TEST_F(HttpGet, StreamedBodyArrivesWholeAfterItsHeaders) {
    std::optional<std::string> contentLength;
    long status = 0;
    Bytes body;
    int headerCalls = 0;
    httpGetStream(
        server.url("/large"), testTrust(), {},
        {.onHeaders =
             [&](long s, const std::optional<std::string>& length) {
                 ++headerCalls;
                 EXPECT_TRUE(body.empty());
                 status = s;
                 contentLength = length;
             },
         .onData = [&](ByteView piece) { body.insert(body.end(), piece.begin(), piece.end()); }});
    EXPECT_EQ(headerCalls, 1);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(contentLength, std::to_string(large.size()));
    EXPECT_TRUE(body == large);
}

TEST_F(HttpGet, AnExceptionFromAHandlerEndsTheTransferUnchanged) {
    struct Stop : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    int pieces = 0;
    try {
        httpGetStream(server.url("/large"), testTrust(), {},
                      {.onHeaders = {}, .onData = [&](ByteView) {
                           ++pieces;
                           throw Stop("enough");
                       }});
        ADD_FAILURE() << "no exception";
    } catch (const Stop& stop) {
        EXPECT_STREQ(stop.what(), "enough");
    }
    EXPECT_EQ(pieces, 1);
}

TEST(HttpGetStall, AReplyThatStopsSendingFailsAfterTheStallTime) {
    // A little data first: a stall is the time since the last arrival, not a low average.
    test::ScriptedTlsServer stalling(test::fixedReply(
        "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(50000, 'x'), 10s));
    const auto started = std::chrono::steady_clock::now();
    try {
        httpGet(stalling.url("/"), testTrust(), {.stallTimeout = 1s});
        ADD_FAILURE() << "no stall found";
    } catch (const NetError& failure) {
        EXPECT_STREQ(failure.what(), "no data received for 1 s");
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 3s);
}

// The probe's answer for `url`, run with `environment` added to this one's.
std::string probe(const std::vector<std::string>& prefix, const std::string& url,
                  const std::string& extraCa) {
    std::vector<std::string> command = prefix;
    command.push_back(GDO_HTTP_GET_PROBE);
    command.push_back(url);
    if (!extraCa.empty()) command.push_back(extraCa);
    test::ChildProcess child({.command = command});
    const std::optional<std::string> out = child.firstLine(std::chrono::seconds(30));
    child.wait();
    return out.value_or("");
}

TEST_F(HttpGet, LoopbackIsNeverReachedThroughAProxy) {
    const std::string deadProxy = "http://127.0.0.1:1";
    const std::vector<std::string> environments[] = {
        {"/usr/bin/env", "https_proxy=" + deadProxy, "HTTPS_PROXY=" + deadProxy},
        {"/usr/bin/env", "https_proxy=" + deadProxy, "no_proxy=example.org",
         "NO_PROXY=example.org"},
        {"/usr/bin/env", "ALL_PROXY=" + deadProxy, "all_proxy=" + deadProxy},
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment[1]);
        EXPECT_EQ(probe(environment, server.url("/doc"), testTrust().extraCaFile), "status 200");
    }
    // The proxy would have been used for any other host.
    EXPECT_THAT(probe(environments[0], "https://gdo.invalid/doc", testTrust().extraCaFile),
                HasSubstr("failed"));
}

std::string subjectHash(const fs::path& certificate) {
    const std::string command = "openssl x509 -hash -noout -in '" + certificate.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[64] = {};
    const bool read = pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    if (pipe != nullptr) ::pclose(pipe);
    std::string hash = read ? buffer : "";
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
    return hash;
}

// An authority called `commonName` and a server certificate for 127.0.0.1 signed by it. The
// shared test PKIs' authorities all bear one name, which would let one stand in the way of
// another; these differ by subject as the system's authorities do.
test::TestPki authorityNamed(const fs::path& dir, const std::string& commonName) {
    fs::create_directories(dir);
    const std::string script =
        "cd '" + dir.string() +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=" + commonName +
        "' -keyout ca.key -out ca.pem -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null"
        " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out "
        "server.csr 2>/dev/null"
        " && printf 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > server.ext"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
        " -extfile server.ext -out server.pem 2>/dev/null";
    if (std::system(script.c_str()) != 0)
        throw std::runtime_error("cannot make an authority in " + dir.string());
    return {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

// Naming an extra CA file must not drop the system's authorities. The system store is replaced,
// in a mount namespace of the probe's own, by a directory trusting only `systemPki`'s CA.
TEST(HttpGetTrust, TheSystemStoreStillCountsWhenAnExtraCaIsNamed) {
    if (std::system("unshare --mount true 2>/dev/null") != 0)
        GTEST_SKIP() << "needs mount namespaces (root)";
    test::TempDir dir;
    const test::TestPki systemPki = authorityNamed(dir / "system", "System Authority");
    const test::TestPki extraPki = authorityNamed(dir / "extra", "Extra Authority");
    const test::TestPki unknownPki = authorityNamed(dir / "unknown", "Unknown Authority");
    fs::create_directories(dir / "certs");
    fs::copy_file(systemPki.caFile, dir / "certs" / (subjectHash(systemPki.caFile) + ".0"));
    fs::copy_file(systemPki.caFile, dir / "certs/ca-certificates.crt");
    const std::vector<std::string> ownStore = {
        "/usr/bin/unshare", "--mount", "/bin/sh", "-c",
        "mount --bind '" + (dir / "certs").string() + "' /etc/ssl/certs && exec \"$0\" \"$@\""};

    struct Case {
        const char* label;
        const test::TestPki* serverPki;
        std::string extraCa;
        bool trusted;
    };
    const Case cases[] = {
        {"system authority, no extra CA", &systemPki, "", true},
        {"system authority beside an extra CA", &systemPki, extraPki.caFile.string(), true},
        {"the extra CA's own server", &extraPki, extraPki.caFile.string(), true},
        {"an authority in neither", &unknownPki, extraPki.caFile.string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::TlsTestServer server(*c.serverPki);
        server.http().Get("/doc", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("ok", "text/plain");
        });
        server.start();
        const std::string answer = probe(ownStore, server.url("/doc"), c.extraCa);
        if (c.trusted) {
            EXPECT_EQ(answer, "status 200");
        } else {
            EXPECT_THAT(answer, HasSubstr("SSL certificate problem"));
        }
    }
}

// A run's store decodes its CA file's authorities only as chains ask for them; a chain must still
// find what a store loaded whole would give it, on every transfer thread at once.
TEST(HttpGetTrust, ARunsStoreTrustsWhatItsCaFileHoldsAndNothingElse) {
    test::TempDir dir;
    const fs::path testCa = test::TestPki::shared().caFile;
    // The shared test authorities all bear one name: this one stands before the right one.
    const test::TestPki sameName = test::TestPki::make(dir / "same-name", "127.0.0.1");
    const fs::path withTrust = dir / "trusted.pem";
    ASSERT_EQ(std::system(("openssl x509 -in '" + testCa.string() +
                           "' -trustout -addtrust serverAuth -out '" + withTrust.string() + "'")
                              .c_str()),
              0);
    const fs::path systemBundle = "/etc/ssl/certs/ca-certificates.crt";

    struct Case {
        const char* label;
        std::vector<fs::path> parts;
        bool trusted;
    };
    const Case cases[] = {
        {"the system's authorities, then the test CA", {systemBundle, testCa}, true},
        {"an authority of the same name first", {sameName.caFile, testCa}, true},
        {"only an authority of the same name", {sameName.caFile}, false},
        {"the system's authorities alone", {systemBundle}, false},
        {"the test CA with trust settings", {systemBundle, withTrust}, true},
    };
    test::TlsTestServer server;
    server.http().Get("/doc", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("ok", "text/plain");
    });
    server.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bundle;
        for (const fs::path& part : c.parts) bundle += test::readText(part);
        const fs::path file = dir / "bundle.pem";
        test::writeFile(file, toBytes(bundle));
        const SharedConnections shared(TrustStore{file.string()});
        std::vector<std::string> answers(4);
        std::vector<std::thread> threads;
        for (std::string& answer : answers) {
            threads.emplace_back([&] {
                try {
                    answer = std::to_string(
                        httpGet(server.url("/doc"), shared.trust(), {.shared = &shared}).status);
                } catch (const NetError& failure) {
                    answer = failure.what();
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (const std::string& answer : answers) {
            if (c.trusted) {
                EXPECT_EQ(answer, "200");
            } else {
                EXPECT_THAT(answer, HasSubstr("SSL certificate problem"));
            }
        }
    }
}

}  // namespace
}  // namespace gdo::net
