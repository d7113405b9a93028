#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tls_connection.hpp"

namespace gdo::devserver {

struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // the target before "?", not decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string raw;  // every byte of the request as received: head and body

    std::optional<std::string> header(const std::string& name) const;
};

// A request that is answered with `status` and an empty body, then the connection closes.
class RequestRefused : public std::runtime_error {
public:
    RequestRefused(int refusal, const std::string& why)
        : std::runtime_error(why), status(refusal) {}
    int status;
};

constexpr std::size_t MAX_HEAD_BYTES = 16 * 1024;
constexpr std::size_t MAX_BODY_BYTES = 64 * 1024;

// Reads one request. None when the client leaves (or falls silent) before a whole request;
// throws RequestRefused for a request that breaks the protocol or the size limits.
std::optional<HttpRequest> readRequest(TlsConnection& connection);

}  // namespace gdo::devserver
