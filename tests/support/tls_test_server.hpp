#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "support/test_pki.hpp"

namespace gdo::test {

// An HTTPS server on 127.0.0.1 at a free port, serving the handlers a test registers on
// `http()` before `start()`. Stops when destroyed.
class TlsTestServer {
public:
    explicit TlsTestServer(const TestPki& pki = TestPki::shared());
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    httplib::SSLServer& http() { return *server_; }
    void start();

    int port() const { return port_; }
    std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "https://" + authority() + path; }

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace gdo::test
