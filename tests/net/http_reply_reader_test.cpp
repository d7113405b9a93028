#include "net/http_reply_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "net/http_get.hpp"

namespace gdo::net {
namespace {

// Hands out `bytes` at most `piece` at a time, then the end of the stream.
ByteSource cannedSource(std::string bytes, std::size_t piece) {
    auto offset = std::make_shared<std::size_t>(0);
    return [bytes = std::move(bytes), piece, offset](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t count = std::min({piece, capacity, bytes.size() - *offset});
        std::memcpy(buffer, bytes.data() + *offset, count);
        *offset += count;
        return count;
    };
}

std::string bodyOf(const std::string& reply, std::size_t piece) {
    HttpReplyReader reader(cannedSource(reply, piece));
    EXPECT_EQ(reader.readStatusLine(), 200);
    return std::string(asText(reader.readBody()));
}

TEST(HttpReplyReader, StatusLines) {
    struct Case {
        std::string head;
        std::optional<long> status;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK\r\n", 200},
        {"HTTP/1.0 503 Service Unavailable\r\n", 503},
        {"HTTP/1.1 302 Found\n", 302},
        {"HTTP/1.1 404\r\n", 404},
        {"HTTP/1.1 200 \r\n", 200},
        {"", std::nullopt},
        {"HTTP/1.1 200 OK", std::nullopt},  // the stream ends inside the line
        {"garbage\r\n", std::nullopt},
        {"HTTP/1.1 20 OK\r\n", std::nullopt},
        {"HTTP/1.1 2000 OK\r\n", std::nullopt},
        {"HTTP/1.1 099 Low\r\n", std::nullopt},
        {"HTTP/1.1  200 OK\r\n", std::nullopt},
        {"HTTP/11 200 OK\r\n", std::nullopt},
        {"http/1.1 200 OK\r\n", std::nullopt},
        {"ICY 200 OK\r\n", std::nullopt},
        {"HTTP/1.1 200 " + std::string(9000, 'x') + "\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
            HttpReplyReader reader(cannedSource(c.head, piece));
            EXPECT_EQ(reader.readStatusLine(), c.status)
                << c.head.substr(0, 40) << " piece " << piece;
        }
    }
}

TEST(HttpReplyReader, BodyFramings) {
    struct Case {
        const char* what;
        std::string reply;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", "hello"},
        {"content length, odd case and spacing",
         "HTTP/1.1 200 OK\r\ncOnTeNt-LeNgTh:   3  \r\n\r\nabc", "abc"},
        {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
        {"to the end of the stream", "HTTP/1.1 200 OK\r\nX-Other: 1\r\n\r\n{\"a\":1}", "{\"a\":1}"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
         "chunked\r\n\r\n4\r\n{\"su\r\n9;ext=1\r\nccess\":1}\r\n0\r\n\r\n",
         "{\"success\":1}"},
        {"chunked wins over length",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: "
         "chunked\r\n\r\n3\r\nabc\r\n0\r\nT: v\r\n\r\n",
         "abc"},
        {"upper-case chunk size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n",
         "0123456789"},
        {"equal repeated lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok", "ok"},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
            EXPECT_EQ(bodyOf(c.reply, piece), c.body) << c.what << " piece " << piece;
        }
    }
}

TEST(HttpReplyReader, BodiesThatCannotBeRead) {
    const std::string big(HttpReplyReader::MAX_BODY_BYTES + 1, 'x');
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nabc"},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc"},
        {"conflicting lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
        {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
        {"headers cut short", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n"},
        {"header without colon", "HTTP/1.1 200 OK\r\nnonsense\r\n\r\n"},
        {"length over the cap", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n"},
        {"stream over the cap", "HTTP/1.1 200 OK\r\n\r\n" + big},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
        {"chunk without its line end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n0\r\n\r\n"},
        {"chunks without the last one",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"},
        {"chunks over the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n"},
        {"chunk size overflowing",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n"},
        {"header line too long", "HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'x') + "\r\n\r\n"},
        {"header section too long", "HTTP/1.1 200 OK\r\n" +
                                        [] {
                                            std::string many;
                                            for (int i = 0; i < 100; ++i)
                                                many +=
                                                    "X-Filler: " + std::string(1000, 'x') + "\r\n";
                                            return many;
                                        }() +
                                        "\r\n"},
    };
    for (const auto& [what, reply] : cases) {
        HttpReplyReader reader(cannedSource(reply, 4096));
        ASSERT_EQ(reader.readStatusLine(), 200) << what;
        EXPECT_THROW(reader.readBody(), NetError) << what;
    }
}

TEST(HttpReplyReader, SourceFailuresArePassedOn) {
    HttpReplyReader reader(
        [](std::uint8_t*, std::size_t) -> std::size_t { throw NetError("reset"); });
    EXPECT_THROW(reader.readStatusLine(), NetError);
}

}  // namespace
}  // namespace gdo::net
