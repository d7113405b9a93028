#include "http_request.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace gdo::devserver {
namespace {

constexpr std::string_view HEAD_END = "\r\n\r\n";

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool isToken(std::string_view text) {
    static constexpr std::string_view EXTRA = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               EXTRA.find(c) != std::string_view::npos;
    });
}

bool isVisible(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7f; });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

void parseRequestLine(std::string_view line, HttpRequest& request) {
    const auto firstSpace = line.find(' ');
    const auto lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace) {
        throw RequestRefused(400, "malformed request line");
    }
    request.method = line.substr(0, firstSpace);
    request.target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (!isToken(request.method) || request.target.empty() || request.target.front() != '/' ||
        !isVisible(request.target) || (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        throw RequestRefused(400, "malformed request line");
    }
    request.path = request.target.substr(0, request.target.find('?'));
}

void parseHeaderLine(std::string_view line, HttpRequest& request) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
        throw RequestRefused(400, "malformed header line");
    }
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (value.find_first_of("\r\n") != std::string_view::npos ||
        value.find('\0') != std::string_view::npos) {
        throw RequestRefused(400, "malformed header value");
    }
    request.headers.emplace_back(line.substr(0, colon), value);
}

void parseHead(std::string_view head, HttpRequest& request) {
    std::size_t start = 0;
    bool first = true;
    while (start < head.size()) {
        const auto end = std::min(head.find("\r\n", start), head.size());
        const std::string_view line = head.substr(start, end - start);
        if (first) {
            parseRequestLine(line, request);
            first = false;
        } else {
            parseHeaderLine(line, request);
        }
        start = end + 2;
    }
}

std::size_t declaredBodyLength(const HttpRequest& request) {
    if (request.header("Transfer-Encoding")) throw RequestRefused(411, "chunked body");
    std::optional<std::size_t> length;
    for (const auto& [name, value] : request.headers) {
        if (!equalIgnoringCase(name, "Content-Length")) continue;
        if (value.empty() || value.size() > 12 ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            throw RequestRefused(400, "malformed Content-Length");
        }
        const std::size_t parsed = std::stoull(value);
        if (length && *length != parsed) throw RequestRefused(400, "conflicting Content-Length");
        length = parsed;
    }
    if (!length) {
        if (request.method == "POST") throw RequestRefused(411, "POST without Content-Length");
        return 0;
    }
    if (*length > MAX_BODY_BYTES) throw RequestRefused(413, "body too large");
    return *length;
}

}  // namespace

std::optional<std::string> HttpRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

std::optional<HttpRequest> readRequest(TlsConnection& connection) {
    std::string received;
    std::array<char, 8192> buffer{};
    std::size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos) {
        const std::size_t got = connection.readSome(buffer.data(), buffer.size());
        if (got == 0) return std::nullopt;
        const std::size_t searchFrom = received.size() < 3 ? 0 : received.size() - 3;
        received.append(buffer.data(), got);
        headEnd = received.find(HEAD_END, searchFrom);
        if (headEnd == std::string::npos && received.size() > MAX_HEAD_BYTES) {
            throw RequestRefused(431, "request head too large");
        }
    }
    if (headEnd + HEAD_END.size() > MAX_HEAD_BYTES)
        throw RequestRefused(431, "request head too large");

    HttpRequest request;
    parseHead(std::string_view(received).substr(0, headEnd), request);
    const std::size_t bodyStart = headEnd + HEAD_END.size();
    const std::size_t bodyLength = declaredBodyLength(request);
    while (received.size() < bodyStart + bodyLength) {
        const std::size_t got = connection.readSome(buffer.data(), buffer.size());
        if (got == 0) return std::nullopt;
        received.append(buffer.data(), got);
    }
    request.body = received.substr(bodyStart, bodyLength);
    received.resize(bodyStart + bodyLength);
    request.raw = std::move(received);
    return request;
}

}  // namespace gdo::devserver
