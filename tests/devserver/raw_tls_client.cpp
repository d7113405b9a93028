#include "devserver/raw_tls_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <memory>
#include <stdexcept>

namespace gdo::test {
namespace {

int connectLoopback(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (socket < 0 ||
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (socket >= 0) ::close(socket);
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    return socket;
}

}  // namespace

Exchange exchange(int port, const std::filesystem::path& caFile, std::string_view request,
                  std::chrono::milliseconds silence) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                              &SSL_CTX_free);
    if (!context || SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) != 1) {
        throw std::runtime_error("cannot load " + caFile.string());
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // Session tickets arriving after the handshake must not block a read meant to time out.
    SSL_CTX_clear_mode(context.get(), SSL_MODE_AUTO_RETRY);
    const int socket = connectLoopback(port);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), &SSL_free);
    SSL_set_fd(ssl.get(), socket);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1");
    if (SSL_connect(ssl.get()) != 1) {
        ::close(socket);
        throw std::runtime_error("TLS handshake with the dev server failed");
    }
    for (std::size_t sent = 0; sent < request.size();) {
        const int wrote =
            SSL_write(ssl.get(), request.data() + sent, static_cast<int>(request.size() - sent));
        if (wrote <= 0) break;
        sent += static_cast<std::size_t>(wrote);
    }

    Exchange result{"", Ending::Silent};
    std::array<char, 16384> buffer{};
    for (;;) {
        if (SSL_pending(ssl.get()) == 0) {
            pollfd watch{socket, POLLIN, 0};
            if (::poll(&watch, 1, static_cast<int>(silence.count())) == 0) break;
        }
        errno = 0;
        const int got = SSL_read(ssl.get(), buffer.data(), static_cast<int>(buffer.size()));
        if (got > 0) {
            result.received.append(buffer.data(), static_cast<std::size_t>(got));
            continue;
        }
        const int error = SSL_get_error(ssl.get(), got);
        if (error == SSL_ERROR_WANT_READ) continue;
        if (error == SSL_ERROR_ZERO_RETURN) {
            result.ending = Ending::CloseNotify;
        } else if (errno == ECONNRESET) {
            result.ending = Ending::Reset;
        } else {
            result.ending = Ending::ClosedWithoutNotify;
        }
        break;
    }
    ERR_clear_error();
    ssl.reset();
    ::close(socket);
    return result;
}

std::optional<std::string> SplitReply::header(const std::string& lowerCaseName) const {
    const auto found = headers.find(lowerCaseName);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

SplitReply split(const std::string& received) {
    SplitReply reply;
    const auto headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string::npos) throw std::runtime_error("no reply head in: " + received);
    const std::string head = received.substr(0, headEnd);
    reply.body = received.substr(headEnd + 4);
    std::size_t start = 0;
    bool first = true;
    while (start <= head.size()) {
        const auto end = std::min(head.find("\r\n", start), head.size());
        const std::string line = head.substr(start, end - start);
        if (first) {
            reply.statusLine = line;
            first = false;
        } else if (const auto colon = line.find(": "); colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            reply.headers[name] = line.substr(colon + 2);
        }
        start = end + 2;
    }
    return reply;
}

std::string getRequest(std::string_view target) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

std::string postRequest(std::string_view target, std::string_view formBody) {
    return "POST " + std::string(target) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(formBody.size()) +
           "\r\nContent-type: application/x-www-form-urlencoded\r\n\r\n" + std::string(formBody);
}

}  // namespace gdo::test
