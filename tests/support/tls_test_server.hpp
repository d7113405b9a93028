#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "support/background_server.hpp"
#include "support/test_pki.hpp"

namespace gdo::test {

// An HTTPS server on 127.0.0.1 at a free port, serving the handlers a test registers on
// `http()` before `start()`. Stops when destroyed.
class TlsTestServer {
public:
    explicit TlsTestServer(const TestPki& pki = TestPki::shared());

    httplib::SSLServer& http() { return *http_; }
    void start();

    int port() const { return running_ ? running_->port() : 0; }
    std::string authority() const { return "127.0.0.1:" + std::to_string(port()); }
    std::string url(const std::string& path) const { return "https://" + authority() + path; }

private:
    std::unique_ptr<httplib::SSLServer> notStarted_;
    httplib::SSLServer* http_;
    std::unique_ptr<BackgroundServer> running_;
};

}  // namespace gdo::test
