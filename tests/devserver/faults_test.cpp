#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "devserver/served_root.hpp"

namespace gdo::test {
namespace {

constexpr std::size_t FILE_SIZE = 1000;

std::string plain() {
    std::string bytes(FILE_SIZE, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

std::string invertedEvery64th(std::string bytes) {
    for (std::size_t i = 0; i < bytes.size(); i += 64) bytes[i] = static_cast<char>(~bytes[i]);
    return bytes;
}

struct FaultCase {
    const char* fault;
    std::optional<std::string> statusLine;     // none: no reply head at all
    std::optional<std::string> contentLength;  // none: no such header
    std::string body;                          // or, without a head, every byte received
    Ending ending;
};

class FaultsTest : public ::testing::Test {
protected:
    void SetUp() override { site.put("patches/file.bin", plain()); }

    ServedRoot site;
};

TEST_F(FaultsTest, EachFaultShapesTheReplyAsScripted) {
    const std::string size = std::to_string(FILE_SIZE);
    const std::string wrongType = "status must be a whole number >= 0\n";
    const std::string outOfRange = "status must be 100 to 999\n";
    const std::string unknown = "unknown fault stall for /patches/file.bin\n";
    const std::vector<FaultCase> cases = {
        {R"({})", "HTTP/1.1 200 OK", size, plain(), Ending::CloseNotify},
        {R"({"status": 503})", "HTTP/1.1 503 Service Unavailable", "0", "", Ending::CloseNotify},
        {R"({"status": 299})", "HTTP/1.1 299 Status", "0", "", Ending::CloseNotify},
        {R"({"body": "text"})", "HTTP/1.1 200 OK", "4", "text", Ending::CloseNotify},
        {R"({"body": "gone", "status": 404})", "HTTP/1.1 404 Not Found", "4", "gone",
         Ending::CloseNotify},
        {R"({"no_content_length": true})", "HTTP/1.1 200 OK", std::nullopt, plain(),
         Ending::CloseNotify},
        {R"({"bad_content_length": "abc"})", "HTTP/1.1 200 OK", "abc", plain(),
         Ending::CloseNotify},
        {R"({"corrupt": true})", "HTTP/1.1 200 OK", size, invertedEvery64th(plain()),
         Ending::CloseNotify},
        {R"({"corrupt": true, "body": "x"})", "HTTP/1.1 200 OK", "1", "\x87", Ending::CloseNotify},
        {R"({"stall_after_bytes": 100})", "HTTP/1.1 200 OK", size, plain().substr(0, 100),
         Ending::Silent},
        {R"({"reset_after_bytes": 100})", "HTTP/1.1 200 OK", size, plain().substr(0, 100),
         Ending::Reset},
        {R"({"reset_after_bytes": 0, "corrupt": true})", "HTTP/1.1 200 OK", size, "",
         Ending::Reset},
        {R"({"stall_after_bytes": 5000})", "HTTP/1.1 200 OK", size, plain(), Ending::CloseNotify},
        {R"({"redirect": "https://127.0.0.1:1/x", "status": 301})",
         "HTTP/1.1 301 Moved Permanently", "0", "", Ending::CloseNotify},
        {R"({"redirect": "/elsewhere"})", "HTTP/1.1 302 Found", "0", "", Ending::CloseNotify},
        {R"({"close_without_status": true})", std::nullopt, std::nullopt, "", Ending::CloseNotify},
        {R"({"malformed_status": "HTTP/1.1 abc"})", std::nullopt, std::nullopt,
         "HTTP/1.1 abc\r\n\r\n", Ending::CloseNotify},
        {R"({"status": "503"})", "HTTP/1.1 500 Internal Server Error",
         std::to_string(wrongType.size()), wrongType, Ending::CloseNotify},
        {R"({"status": 1000})", "HTTP/1.1 500 Internal Server Error",
         std::to_string(outOfRange.size()), outOfRange, Ending::CloseNotify},
        {R"({"stall": 1})", "HTTP/1.1 500 Internal Server Error", std::to_string(unknown.size()),
         unknown, Ending::CloseNotify},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        site.put("faults.json", std::string(R"({"/patches/file.bin": )") + c.fault + "}");
        const Exchange exchanged =
            exchange(site.port(), site.caFile(), getRequest("/patches/file.bin?v=2"),
                     std::chrono::milliseconds(700));
        EXPECT_EQ(exchanged.ending, c.ending);
        if (!c.statusLine) {
            EXPECT_EQ(exchanged.received, c.body);
            continue;
        }
        SplitReply reply = split(exchanged.received);
        EXPECT_EQ(reply.statusLine, *c.statusLine);
        EXPECT_EQ(reply.header("content-length"), c.contentLength);
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST_F(FaultsTest, RedirectsNameTheirTargetAndDelaysWait) {
    site.put("faults.json",
             R"({"/patches/file.bin": {"redirect": "https://127.0.0.1:1/x", "delay_ms": 300}})");
    const auto start = std::chrono::steady_clock::now();
    SplitReply reply = split(site.get("/patches/file.bin").received);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(reply.header("location"), "https://127.0.0.1:1/x");
}

TEST_F(FaultsTest, PathsMatchExactlyFirstThenByLongestDirectory) {
    site.put("patches/dir/deeper/f", "f");
    site.put("faults.json", R"({
        "/patches/": {"status": 501},
        "/patches/dir/": {"status": 502},
        "/patches/dir/deeper/f": {"status": 503},
        "/patches/dir%2Fdeeper/f": {"status": 504},
        "/patches/d": {"status": 505}
    })");
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/patches/file.bin", "HTTP/1.1 501"},
        {"/patches/dir/x", "HTTP/1.1 502"},
        {"/patches/dir/deeper/f?q", "HTTP/1.1 503"},
        {"/patches/dir%2Fdeeper/f", "HTTP/1.1 504"},
        {"/patches/dir", "HTTP/1.1 501"},
        {"/patchesfile.bin", "HTTP/1.1 404"},
    };
    for (const auto& [target, status] : cases) {
        SCOPED_TRACE(target);
        EXPECT_EQ(split(site.get(target).received).statusLine.substr(0, 12), status);
    }
}

TEST_F(FaultsTest, FaultFileThatIsNotJsonIsReportedAndItsRemovalRestoresFiles) {
    site.put("faults.json", "{not json");
    SplitReply reply = split(site.get("/patches/file.bin").received);
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(reply.body, "faults.json is not valid JSON\n");
    std::filesystem::remove(site.root() / "faults.json");
    EXPECT_EQ(split(site.get("/patches/file.bin").received).body, plain());
}

}  // namespace
}  // namespace gdo::test
