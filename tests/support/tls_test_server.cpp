#include "support/tls_test_server.hpp"

#include <stdexcept>

namespace gdo::test {

TlsTestServer::TlsTestServer(const TestPki& pki)
    : notStarted_(std::make_unique<httplib::SSLServer>(pki.certFile.c_str(), pki.keyFile.c_str())),
      http_(notStarted_.get()) {
    if (!http_->is_valid()) throw std::runtime_error("test TLS server: bad certificate");
}

void TlsTestServer::start() {
    running_ = std::make_unique<BackgroundServer>(std::move(notStarted_));
}

}  // namespace gdo::test
