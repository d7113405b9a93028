#include "tls_connection.hpp"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <limits>
#include <thread>

namespace gdo::devserver {
namespace {

constexpr int LINGER_MS = 2000;

int toSslLength(std::size_t length) {
    constexpr std::size_t MAX = std::numeric_limits<int>::max();
    return static_cast<int>(length < MAX ? length : MAX);
}

}  // namespace

TlsConnection::TlsConnection(SSL_CTX* context, int socket)
    : socket_(socket), ssl_(SSL_new(context)) {
    if (ssl_ != nullptr) SSL_set_fd(ssl_, socket_);
}

TlsConnection::~TlsConnection() {
    release();
}

void TlsConnection::release() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    ssl_ = nullptr;
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

bool TlsConnection::handshake() {
    return ssl_ != nullptr && SSL_accept(ssl_) == 1;
}

std::size_t TlsConnection::readSome(char* buffer, std::size_t capacity) {
    if (ssl_ == nullptr) return 0;
    const int got = SSL_read(ssl_, buffer, toSslLength(capacity));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool TlsConnection::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        if (ssl_ == nullptr) return false;
        const int sent = SSL_write(ssl_, bytes.data(), toSslLength(bytes.size()));
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void TlsConnection::closeCleanly() {
    if (ssl_ == nullptr) return;
    SSL_shutdown(ssl_);
    ::shutdown(socket_, SHUT_WR);
    std::array<char, 4096> discard{};
    pollfd watch{socket_, POLLIN, 0};
    while (::poll(&watch, 1, LINGER_MS) > 0 &&
           ::recv(socket_, discard.data(), discard.size(), 0) > 0) {
    }
    release();
}

void TlsConnection::reset() {
    if (socket_ < 0) return;
    // The bytes already written must reach the client before the reset does, or its kernel
    // may drop them unread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LINGER_MS);
    int unsent = 0;
    while (::ioctl(socket_, SIOCOUTQ, &unsent) == 0 && unsent > 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const linger abortive{1, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    release();
}

void TlsConnection::waitForClientToLeave(std::chrono::seconds limit) {
    if (socket_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::array<char, 4096> discard{};
    pollfd watch{socket_, POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
        const int ready = ::poll(&watch, 1, 1000);
        if (ready < 0) break;
        if (ready > 0 && ::recv(socket_, discard.data(), discard.size(), 0) <= 0) break;
    }
    release();
}

}  // namespace gdo::devserver
