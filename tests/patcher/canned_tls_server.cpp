#include "canned_tls_server.hpp"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace gdo::test {
namespace {

SSL_CTX* contextOf(void* context) {
    return static_cast<SSL_CTX*>(context);
}

}  // namespace

CannedTlsServer::CannedTlsServer(std::string reply, std::chrono::milliseconds holdOpen,
                                 const TestPki& pki)
    : reply_(std::move(reply)), holdOpen_(holdOpen) {
    // A client that hangs up before the whole reply is written must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    context_ = context;
    if (SSL_CTX_use_certificate_chain_file(context, pki.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, pki.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        throw std::runtime_error("canned TLS server: bad certificate");
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        SSL_CTX_free(context);
        throw std::runtime_error("canned TLS server: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

CannedTlsServer::~CannedTlsServer() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(contextOf(context_));
}

void CannedTlsServer::serve() {
    while (true) {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        ::close(connection);
    }
}

void CannedTlsServer::answer(int connection) {
    SSL* ssl = SSL_new(contextOf(context_));
    SSL_set_fd(ssl, connection);
    if (SSL_accept(ssl) == 1) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int got = SSL_read(ssl, buffer, sizeof buffer);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        SSL_write(ssl, reply_.data(), static_cast<int>(reply_.size()));
        std::unique_lock lock(mutex_);
        stopped_.wait_for(lock, holdOpen_, [this] { return stopping_; });
        lock.unlock();
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}

}  // namespace gdo::test
