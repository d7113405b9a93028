#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <string_view>

namespace gdo::devserver {

// One accepted TCP connection with TLS on top. Every wait is bounded by the socket's time-outs,
// so a silent client cannot hold a thread forever.
class TlsConnection {
public:
    // Takes ownership of `socket`.
    TlsConnection(SSL_CTX* context, int socket);
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    bool handshake();
    // Up to `capacity` bytes; 0 at the end of the stream, on a time-out or on an error.
    std::size_t readSome(char* buffer, std::size_t capacity);
    bool writeAll(std::string_view bytes);

    // close_notify, then a lingering close so that unread client bytes cannot turn it into a reset.
    void closeCleanly();
    // A TCP reset with no close_notify, as a broken peer would give.
    void reset();
    // Holds the connection silent until the client gives up, at most `limit`.
    void waitForClientToLeave(std::chrono::seconds limit);

private:
    void release();

    int socket_;
    SSL* ssl_;
};

}  // namespace gdo::devserver
