#include "tls_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace gdo::devserver {
namespace {

constexpr int MAX_CONNECTIONS = 256;
constexpr timeval CLIENT_SILENCE_LIMIT{30, 0};

[[noreturn]] void failWithErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void serveConnection(SSL_CTX* context, int client, RequestHandler& handler,
                     std::atomic<int>& active) {
    {
        TlsConnection connection(context, client);
        try {
            if (connection.handshake()) handler.serve(connection);
        } catch (const std::exception& error) {
            // One broken exchange must not take the server down with it.
            std::cerr << "gdo-devserver: " << error.what() << std::endl;
            connection.reset();
        }
    }
    --active;
}

}  // namespace

TlsListener::TlsListener(const std::filesystem::path& pkiDir, int port)
    : context_(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free) {
    if (!context_) throw std::runtime_error("cannot create a TLS context");
    SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION);
    const std::string certificate = (pkiDir / "server.pem").string();
    const std::string key = (pkiDir / "server.key").string();
    if (SSL_CTX_use_certificate_chain_file(context_.get(), certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_.get(), key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context_.get()) != 1) {
        throw std::runtime_error("cannot use the certificate " + certificate + " with the key " +
                                 key);
    }

    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) failWithErrno("socket");
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        failWithErrno("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    if (::listen(socket_, SOMAXCONN) != 0) failWithErrno("listen");
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        failWithErrno("getsockname");
    port_ = ntohs(address.sin_port);
}

TlsListener::~TlsListener() {
    if (socket_ >= 0) ::close(socket_);
}

void TlsListener::run(RequestHandler& handler) {
    for (;;) {
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: let running connections finish and free some.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            failWithErrno("accept");
        }
        if (active_.load() >= MAX_CONNECTIONS) {
            ::close(client);
            continue;
        }
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &CLIENT_SILENCE_LIMIT,
                     sizeof CLIENT_SILENCE_LIMIT);
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &CLIENT_SILENCE_LIMIT,
                     sizeof CLIENT_SILENCE_LIMIT);
        ++active_;
        try {
            std::thread(serveConnection, context_.get(), client, std::ref(handler),
                        std::ref(active_))
                .detach();
        } catch (const std::system_error&) {
            ::close(client);
            --active_;
        }
    }
}

}  // namespace gdo::devserver
