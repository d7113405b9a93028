#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "common/bytes.hpp"
#include "common/error.hpp"
#include "net/trust.hpp"

namespace gdo::net {

// A transfer that failed below HTTP: no connection, a refused certificate, a stall, a reset,
// a body over its size cap.
class NetError : public Error {
public:
    using Error::Error;
};

class SharedConnections;

struct GetOptions {
    std::chrono::seconds connectTimeout{0};  // 0: no limit of our own
    std::chrono::seconds stallTimeout{0};    // fail when no data arrives for this long; 0: none
    bool followRedirects = false;
    std::size_t maxBodyBytes = 0;  // fail past this many body bytes; 0: no cap
    // Fail when fewer than this many bytes a second arrive, averaged over any `slowWindow`
    // of the transfer; 0: no floor.
    std::size_t minBytesPerSecond = 0;
    std::chrono::seconds slowWindow{60};
    // The run's kept-alive connections and trust store, built from the same trust; none: a
    // connection and a store of this request's own.
    const SharedConnections* shared = nullptr;
    // Abandons the transfer, as a failure, within about a second of this turning true.
    const std::atomic<bool>* cancelled = nullptr;
};

struct Response {
    long status = 0;
    Bytes body;
};

// An HTTPS GET of `url`, certificate chain and host name checked against `trust`. Returns any
// HTTP status; throws NetError when the transfer itself fails.
Response httpGet(const std::string& url, const TrustStore& trust, const GetOptions& options = {});

// The same with the body handed over as it arrives. `onHeaders` runs once with the status and
// the Content-Length value as sent, without surrounding white space (none when the reply has no
// such header), before any data; `onData` runs for every piece of the body, in order. An
// exception thrown by a handler ends the transfer and leaves this function unchanged.
struct StreamHandlers {
    std::function<void(long status, const std::optional<std::string>& contentLength)> onHeaders;
    std::function<void(ByteView piece)> onData;
};
void httpGetStream(const std::string& url, const TrustStore& trust, const GetOptions& options,
                   const StreamHandlers& handlers);

}  // namespace gdo::net
