#include "support/tls_test_server.hpp"

#include <stdexcept>

namespace gdo::test {

TlsTestServer::TlsTestServer(const TestPki& pki)
    : server_(std::make_unique<httplib::SSLServer>(pki.certFile.c_str(), pki.keyFile.c_str())) {
    if (!server_->is_valid()) throw std::runtime_error("test TLS server: bad certificate");
}

TlsTestServer::~TlsTestServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void TlsTestServer::start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test TLS server: cannot bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
}

}  // namespace gdo::test
