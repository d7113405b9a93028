#include "net/login_connection.hpp"

#include <curl/curl.h>

#include "common/wipe.hpp"
#include "net/authority.hpp"
#include "net/http_get.hpp"
#include "net/secure_defaults.hpp"
#include "platform/socket_wait.hpp"

namespace gdo::net {

struct LoginConnection::Curl {
    Curl() : handle((initialiseCurlOnce(), curl_easy_init())) {}
    CURL* handle;

    ~Curl() { curl_easy_cleanup(handle); }
};

LoginConnection::LoginConnection(const std::string& host, int port, const TrustStore& trust,
                                 std::chrono::milliseconds stallTimeout)
    : curl_(std::make_unique<Curl>()),
      host_(host),
      port_(port),
      stallTimeout_(stallTimeout),
      reader_([this](std::uint8_t* buffer, std::size_t capacity) {
          return receive(buffer, capacity);
      }) {
    connect(trust);
}

LoginConnection::~LoginConnection() = default;

void LoginConnection::connect(const TrustStore& trust) {
    CURL* handle = curl_->handle;
    if (handle == nullptr) {
        broken_ = true;
        return;
    }
    const std::string url = "https://" + host_ + ":" + std::to_string(port_) + "/";
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
    // Our own request writer speaks HTTP/1.1; the handshake must not offer anything else.
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    applySecureDefaults(handle, trust);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(stallTimeout_.count()));
    broken_ = curl_easy_perform(handle) != CURLE_OK;
}

std::string formatLoginRequest(const std::string& host, int port, std::string_view target,
                               std::string_view body) {
    const std::string hostHeader = authority(host, port);
    std::string request;
    request.reserve(target.size() + hostHeader.size() + body.size() +
                    160);  // one buffer, no copies
    request.append("POST ").append(target).append(" HTTP/1.1\r\n");
    request.append("Host: ").append(hostHeader).append("\r\n");
    request.append("Accept-Encoding: identity\r\n");
    request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    request.append("Content-type: application/x-www-form-urlencoded\r\n");
    request.append("\r\n").append(body);
    return request;
}

void LoginConnection::post(std::string_view target, std::string_view body) {
    if (broken_) return;
    std::string request = formatLoginRequest(host_, port_, target, body);
    try {
        sendAll(request);
    } catch (const NetError&) {
        broken_ = true;
    }
    wipe(request);  // it holds the password
}

std::optional<long> LoginConnection::readStatusLine() {
    if (broken_) return std::nullopt;
    try {
        return reader_.readStatusLine();
    } catch (const NetError&) {
        broken_ = true;
        return std::nullopt;
    }
}

Bytes LoginConnection::readBody() {
    return reader_.readBody();
}

void LoginConnection::sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t sent = 0;
        const CURLcode result = curl_easy_send(curl_->handle, bytes.data(), bytes.size(), &sent);
        if (result == CURLE_AGAIN) {
            waitFor(platform::SocketReadiness::writable);
            continue;
        }
        if (result != CURLE_OK) {
            throw NetError(std::string("sending to the account server failed: ") +
                           curl_easy_strerror(result));
        }
        bytes.remove_prefix(sent);
    }
}

std::size_t LoginConnection::receive(std::uint8_t* buffer, std::size_t capacity) {
    while (true) {
        std::size_t received = 0;
        const CURLcode result = curl_easy_recv(curl_->handle, buffer, capacity, &received);
        if (result == CURLE_OK) return received;
        if (result != CURLE_AGAIN) {
            throw NetError(std::string("the account server's connection broke: ") +
                           curl_easy_strerror(result));
        }
        waitFor(platform::SocketReadiness::readable);
    }
}

void LoginConnection::waitFor(platform::SocketReadiness readiness) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(curl_->handle, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD) {
        throw NetError("the account server's connection is gone");
    }
    bool ready = false;
    try {
        ready = platform::waitForSocket(static_cast<platform::NativeSocket>(socket), readiness,
                                        stallTimeout_);
    } catch (const std::system_error&) {
        throw NetError("waiting for the account server failed");
    }
    if (!ready) throw NetError("no data from the account server in time");
}

}  // namespace gdo::net
