#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "devserver/served_root.hpp"
#include "net/http_get.hpp"

namespace gdo::test {
namespace {

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

class StaticFilesTest : public ::testing::Test {
protected:
    ServedRoot site;
};

struct FileCase {
    std::string target;
    int status;
    std::optional<std::string> contentType;  // none: no such header
    std::string body;
};

TEST_F(StaticFilesTest, ServesFilesWithLengthAndTypeAndRefusesEscapes) {
    site.put("api/mirrors", "  [\"https://127.0.0.1/patches/\"]");
    site.put("news/launcher", "\n<html>news</html>");
    site.put("status", "up");
    site.put("content/patchmanifest.txt", "{}");
    site.put("launcher/linux/gdo_launcher.json", "[{\"version\": \"1.2.7\"}]");
    site.put("patches/dir/data.bin.bz2", std::string("BZh9\0\x01", 6));
    site.put("accounts.json", "{}");
    site.put("faults.json", "{}");
    site.put("sub/faults.json", "nested");
    // A file beside the root that no request may reach, directly or through a link.
    const std::filesystem::path outside =
        site.root().parent_path() / (site.root().filename().string() + "-secret");
    std::ofstream(outside) << "secret";
    std::filesystem::create_symlink(outside, site.root() / "link-out");
    std::filesystem::create_symlink(site.root() / "accounts.json", site.root() / "link-accounts");
    std::filesystem::create_symlink(site.root() / "status", site.root() / "link-in");
    const std::string escape = "/../" + site.root().filename().string() + "-secret";

    const std::vector<FileCase> cases = {
        {"/api/mirrors", 200, "application/json", "  [\"https://127.0.0.1/patches/\"]"},
        {"/news/launcher", 200, "text/html; charset=utf-8", "\n<html>news</html>"},
        {"/status", 200, "application/octet-stream", "up"},
        {"/content/patchmanifest.txt?cache=1&x=/..", 200, "text/plain; charset=utf-8", "{}"},
        {"/launcher/linux/gdo_launcher.json", 200, "application/json",
         "[{\"version\": \"1.2.7\"}]"},
        {"/patches/dir/data.bin.bz2", 200, "application/x-bzip2", std::string("BZh9\0\x01", 6)},
        {"/patches//dir/./data.bin.bz2", 404, std::nullopt, ""},
        {"/patches/dir%2Fdata.bin.bz2", 200, "application/x-bzip2", std::string("BZh9\0\x01", 6)},
        {"/sub/faults.json", 200, "application/json", "nested"},
        {"/link-in", 200, "application/octet-stream", "up"},
        {"/absent", 404, std::nullopt, ""},
        {"/patches", 404, std::nullopt, ""},
        {"/patches/", 404, std::nullopt, ""},
        {"/", 404, std::nullopt, ""},
        {"/accounts.json", 404, std::nullopt, ""},
        {"/faults.json", 404, std::nullopt, ""},
        {"/link-accounts", 404, std::nullopt, ""},
        {"/link-out", 404, std::nullopt, ""},
        {escape, 404, std::nullopt, ""},
        {"/patches/..%2F.." + escape, 404, std::nullopt, ""},
        {"/%2e%2e/etc/passwd", 404, std::nullopt, ""},
        {"/status%00.txt", 404, std::nullopt, ""},
        {"/status\\..\\x", 404, std::nullopt, ""},
        {"/bad%zzescape", 404, std::nullopt, ""},
        {"/status%", 404, std::nullopt, ""},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.target);
        const Exchange exchanged = site.get(c.target);
        EXPECT_EQ(exchanged.ending, Ending::CloseNotify);
        const SplitReply reply = split(exchanged.received);
        EXPECT_EQ(reply.statusLine.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status));
        EXPECT_EQ(reply.header("content-length"), std::to_string(c.body.size()));
        EXPECT_EQ(reply.header("connection"), "close");
        EXPECT_EQ(reply.header("content-type"), c.contentType);
        EXPECT_EQ(reply.body, c.body);
    }
}

struct RefusalCase {
    const char* name;
    std::string request;
    int status;
};

TEST_F(StaticFilesTest, RefusesBrokenAndOversizedRequestsAndKeepsServing) {
    site.put("status", "up");
    const std::vector<RefusalCase> cases = {
        {"no version", "GET /status\r\n\r\n", 400},
        {"unknown version", "GET /status HTTP/2.0\r\n\r\n", 400},
        {"target not a path", "GET status HTTP/1.1\r\n\r\n", 400},
        {"header without colon", "GET /status HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n", 400},
        {"binary garbage", std::string("\x16\x03\x01\x00\xff\r\n\r\n", 9), 400},
        {"length not a number", "GET /status HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400},
        {"lengths disagree",
         "POST /api/login?format=json HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         400},
        {"post without length", "POST /api/login?format=json HTTP/1.1\r\n\r\n", 411},
        {"chunked body",
         "POST /api/login?format=json HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         411},
        {"body too large", "POST /api/login?format=json HTTP/1.1\r\nContent-Length: 65537\r\n\r\n",
         413},
        {"head too large", "GET /status HTTP/1.1\r\nX: " + std::string(17000, 'a') + "\r\n\r\n",
         431},
        {"other method", "DELETE /status HTTP/1.1\r\n\r\n", 405},
        {"post elsewhere", "POST /status HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 404},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SplitReply reply = split(site.send(c.request).received);
        EXPECT_EQ(reply.statusLine.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status));
        EXPECT_EQ(reply.body, "");
    }
    // A client that connects and leaves without a request, or breaks off mid-request, harms
    // nothing.
    const auto brief = std::chrono::milliseconds(300);
    EXPECT_EQ(exchange(site.port(), site.caFile(), "", brief).ending, Ending::Silent);
    EXPECT_EQ(exchange(site.port(), site.caFile(), "GET /sta", brief).received, "");
    EXPECT_EQ(split(site.get("/status").received).body, "up");
}

TEST_F(StaticFilesTest, SurvivesHundredsOfMutatedRequests) {
    site.put("status", "up");
    site.put("accounts.json", R"({"alice": {"kind": "queue", "rounds": 2, "eta": "1"}})");
    site.put("faults.json", R"({"/slow": {"delay_ms": 1}})");
    const std::vector<std::string> templates = {
        getRequest("/status?x=%41"),
        getRequest("/patches/a%2Fb/../c"),
        postRequest("/api/login?format=json", "username=alice&password=p%C3%BC+x"),
        postRequest("/api/login?format=json", "queueToken=q-0123456789abcdef"),
        postRequest("/api/login?format=json", "appToken=1&authToken=t"),
    };
    std::mt19937 generator(20240601);
    for (int round = 0; round < 300; ++round) {
        std::string request = templates[generator() % templates.size()];
        const unsigned changes = 1 + generator() % 4;
        for (unsigned i = 0; i < changes; ++i) {
            const std::size_t at = generator() % request.size();
            switch (generator() % 3) {
                case 0:
                    request[at] = static_cast<char>(generator());
                    break;
                case 1:
                    request.erase(at, 1 + generator() % 8);
                    break;
                default:
                    request.insert(
                        at, std::string(1 + generator() % 3, static_cast<char>(generator())));
            }
        }
        exchange(site.port(), site.caFile(), request, std::chrono::milliseconds(20));
    }
    EXPECT_EQ(split(site.get("/status").received).body, "up");
}

TEST_F(StaticFilesTest, LargeFilesArriveWholeThroughLibcurlAndChangesShowAtOnce) {
    const std::string big = randomBytes(3 * 1024 * 1024 + 17, 7);
    site.put("patches/big.bin.bz2", big);
    const net::TrustStore trust{site.caFile().string()};

    std::optional<std::string> contentLength;
    std::string received;
    net::httpGetStream(site.url("/patches/big.bin.bz2"), trust, {},
                       {[&](long status, const std::optional<std::string>& length) {
                            EXPECT_EQ(status, 200);
                            contentLength = length;
                        },
                        [&](ByteView piece) { received.append(asText(piece)); }});
    EXPECT_EQ(contentLength, std::to_string(big.size()));
    EXPECT_TRUE(received == big);

    site.put("patches/big.bin.bz2", "smaller now");
    EXPECT_EQ(asText(net::httpGet(site.url("/patches/big.bin.bz2"), trust).body), "smaller now");
    std::filesystem::remove(site.root() / "patches/big.bin.bz2");
    EXPECT_EQ(net::httpGet(site.url("/patches/big.bin.bz2"), trust).status, 404);

    // Connections are served side by side: a stalled one holds up nobody.
    site.put("patches/big.bin.bz2", big);
    site.put("faults.json", R"({"/stalled": {"stall_after_bytes": 0}})");
    site.put("stalled", big);
    std::thread stalled([&] {
        const Exchange held = exchange(site.port(), site.caFile(), getRequest("/stalled"),
                                       std::chrono::milliseconds(1500));
        EXPECT_EQ(held.ending, Ending::Silent);
    });
    std::vector<std::thread> fetchers;
    for (int i = 0; i < 8; ++i) {
        fetchers.emplace_back([&] {
            EXPECT_TRUE(asText(net::httpGet(site.url("/patches/big.bin.bz2"), trust).body) == big);
        });
    }
    for (auto& fetcher : fetchers) fetcher.join();
    stalled.join();
}

}  // namespace
}  // namespace gdo::test
