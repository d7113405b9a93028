#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/bytes.hpp"

namespace gdo::net {

// Fills up to `capacity` bytes of `buffer` with what arrives next and returns how many; 0 once
// the stream has ended. Throws NetError when the transfer fails.
using ByteSource = std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>;

// Reads one HTTP/1.x reply from a byte stream: first its status line, then, when wanted, its
// headers and body. Every part is bounded, so a hostile server cannot make it hold more.
class HttpReplyReader {
public:
    static constexpr std::size_t MAX_LINE_BYTES = 8 * 1024;
    static constexpr std::size_t MAX_HEADER_BYTES = 64 * 1024;
    static constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;

    explicit HttpReplyReader(ByteSource source);
    // What was read may hold a play cookie: it is wiped, not just freed.
    ~HttpReplyReader();
    HttpReplyReader(const HttpReplyReader&) = delete;
    HttpReplyReader& operator=(const HttpReplyReader&) = delete;

    // The status code, or nothing when the stream ends before a whole status line or the line
    // is not "HTTP/d.d NNN reason". Failures of the source are passed on.
    std::optional<long> readStatusLine();

    // The headers and the whole body, delimited by chunked transfer coding, by Content-Length,
    // or by the end of the stream. Throws NetError when the reply is malformed, too large, or
    // cut short.
    Bytes readBody();

private:
    struct Framing {
        bool chunked = false;
        std::optional<std::size_t> contentLength;
    };

    // The next line without its line end; nothing when the stream ends first or the line is
    // longer than `limit`.
    std::optional<std::string> readLine(std::size_t limit);
    // Reads more from the source into the buffer; false at the end of the stream.
    bool fill();
    Framing readHeaders();
    Bytes readChunkedBody();
    Bytes readExactly(std::size_t count);
    Bytes readToEnd();
    void takeInto(Bytes& body, std::size_t count);

    ByteSource source_;
    Bytes buffer_;
    std::size_t position_ = 0;
};

}  // namespace gdo::net
