#include "support/scripted_tls_server.hpp"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace gdo::test {
namespace {

// Every blocking call on a connection gives up after this long, so the server can notice that
// it is stopping; the call is then simply retried.
constexpr int WAKE_MS = 100;

SSL* asSsl(void* ssl) {
    return static_cast<SSL*>(ssl);
}

void setWakeTimeouts(int socket) {
    const timeval wake{0, WAKE_MS * 1000};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &wake, sizeof wake);
}

bool retryable(SSL* ssl, int result) {
    const int error = SSL_get_error(ssl, result);
    return (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ||
            (error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)));
}

// The request's head and, when it declares one, its body; false when the client went away.
bool readRequest(SSL* ssl, const std::atomic<bool>& stopping) {
    std::string received;
    std::size_t wanted = std::string::npos;
    char buffer[4096];
    while (received.size() < wanted && !stopping) {
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got <= 0) {
            if (retryable(ssl, got)) continue;
            return false;
        }
        received.append(buffer, static_cast<std::size_t>(got));
        const std::size_t headEnd = received.find("\r\n\r\n");
        if (headEnd != std::string::npos && wanted == std::string::npos) {
            std::size_t length = 0;
            const std::size_t header = received.find("Content-Length: ");
            if (header != std::string::npos && header < headEnd)
                length = std::stoul(received.substr(header + 16));
            wanted = headEnd + 4 + length;
        }
    }
    return !stopping;
}

}  // namespace

bool ScriptedTlsServer::Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (server_.stopping_ || reset_) return false;
        const int wrote = SSL_write(asSsl(ssl_), bytes.data(), static_cast<int>(bytes.size()));
        if (wrote <= 0) {
            if (retryable(asSsl(ssl_), wrote)) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
        server_.sent_ += static_cast<std::size_t>(wrote);
    }
    return true;
}

void ScriptedTlsServer::Connection::holdOpen(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!server_.stopping_ && !reset_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(WAKE_MS));
    }
}

void ScriptedTlsServer::Connection::reset() {
    const linger abort{1, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    reset_ = true;
}

ScriptedTlsServer::ScriptedTlsServer(Script script, const TestPki& pki)
    : script_(std::move(script)) {
    // A client that hangs up while a reply is still being written must not end the test
    // process: the write then just fails.
    ::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    context_ = context;
    // A write may be retried with the same bytes from a moved buffer after a wake time-out.
    SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    if (SSL_CTX_use_certificate_chain_file(context, pki.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, pki.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        throw std::runtime_error("scripted TLS server: bad certificate or key");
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
        throw std::runtime_error("scripted TLS server: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedTlsServer::~ScriptedTlsServer() {
    stopping_ = true;
    acceptor_.join();
    for (std::thread& worker : workers_) worker.join();
    ::close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void ScriptedTlsServer::acceptLoop() {
    while (!stopping_) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, WAKE_MS) <= 0) continue;
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        const std::lock_guard lock(mutex_);
        workers_.emplace_back([this, socket] { serve(socket); });
    }
}

void ScriptedTlsServer::serve(int socket) {
    setWakeTimeouts(socket);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, socket);
    int accepted = 0;
    do {
        accepted = SSL_accept(ssl);
    } while (accepted <= 0 && retryable(ssl, accepted) && !stopping_);
    Connection connection(*this, ssl, socket);
    if (accepted == 1) {
        ++connections_;
        if (readRequest(ssl, stopping_)) script_(connection);
        if (!connection.reset_) SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(socket);
}

ScriptedTlsServer::Script fixedReply(std::string reply, std::chrono::milliseconds holdOpen) {
    return [reply = std::move(reply), holdOpen](ScriptedTlsServer::Connection& connection) {
        if (connection.send(reply)) connection.holdOpen(holdOpen);
    };
}

ScriptedTlsServer::Script endlessReply(std::string head, std::string filler) {
    return [head = std::move(head),
            filler = std::move(filler)](ScriptedTlsServer::Connection& connection) {
        if (!connection.send(head)) return;
        while (connection.send(filler)) {
        }
    };
}

}  // namespace gdo::test
