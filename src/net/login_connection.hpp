#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.hpp"
#include "net/http_reply_reader.hpp"
#include "net/trust.hpp"
#include "platform/socket_wait.hpp"

namespace gdo::net {

// The bytes of a login request: a POST of the form-encoded `body` to `target` with exactly the
// headers Host (the host alone for port 443), Accept-Encoding, Content-Length and Content-type.
std::string formatLoginRequest(const std::string& host, int port, std::string_view target,
                               std::string_view body);

// The connection to the account server: opened by the state that sends a login request and
// read by the state that takes the reply. TLS with server name indication, the certificate
// chain and host name checked against the trust store.
//
// A connection that cannot be made, breaks, or stays silent for `stallTimeout` is not an
// error here: it simply yields no status line, the same as a server that closes without one.
class LoginConnection {
public:
    LoginConnection(const std::string& host, int port, const TrustStore& trust,
                    std::chrono::milliseconds stallTimeout);
    ~LoginConnection();  // closes the connection
    LoginConnection(const LoginConnection&) = delete;
    LoginConnection& operator=(const LoginConnection&) = delete;

    // Sends the login request of `target` and `body` (formatLoginRequest).
    void post(std::string_view target, std::string_view body);

    // The status code of the reply; nothing when no valid status line came.
    std::optional<long> readStatusLine();
    // The rest of the reply's head and its whole body. Throws NetError when it cannot be read.
    Bytes readBody();

private:
    void connect(const TrustStore& trust);
    void sendAll(std::string_view bytes);
    std::size_t receive(std::uint8_t* buffer, std::size_t capacity);
    // Waits until the socket is ready for `events`; throws NetError after `stallTimeout_`.
    void waitFor(platform::SocketReadiness readiness);

    struct Curl;
    std::unique_ptr<Curl> curl_;
    std::string host_;
    int port_;
    std::chrono::milliseconds stallTimeout_;
    bool broken_ = false;
    HttpReplyReader reader_;
};

}  // namespace gdo::net
