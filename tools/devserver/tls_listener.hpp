#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "request_handler.hpp"

namespace gdo::devserver {

// A TLS listening socket on 127.0.0.1 that serves each accepted connection on a thread of its own.
class TlsListener {
public:
    // Binds `port` (0: a free one) with the certificate and key in `pkiDir`; throws on failure.
    TlsListener(const std::filesystem::path& pkiDir, int port);
    ~TlsListener();
    TlsListener(const TlsListener&) = delete;
    TlsListener& operator=(const TlsListener&) = delete;

    int port() const { return port_; }
    // Accepts connections for ever.
    [[noreturn]] void run(RequestHandler& handler);

private:
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
    int socket_ = -1;
    int port_ = 0;
    std::atomic<int> active_{0};
};

}  // namespace gdo::devserver
