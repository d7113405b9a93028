#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/test_pki.hpp"

namespace gdo::test {

// A loopback TLS server that answers every request with the same bytes, exactly as given (so a
// test can send replies that a proper HTTP server never would), then holds the connection open
// for `holdOpen` before closing it. Stops when destroyed.
class CannedTlsServer {
public:
    explicit CannedTlsServer(std::string reply, std::chrono::milliseconds holdOpen = {},
                             const TestPki& pki = TestPki::shared());
    ~CannedTlsServer();
    CannedTlsServer(const CannedTlsServer&) = delete;
    CannedTlsServer& operator=(const CannedTlsServer&) = delete;

    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    void serve();
    void answer(int connection);

    std::string reply_;
    std::chrono::milliseconds holdOpen_;
    void* context_ = nullptr;  // SSL_CTX
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace gdo::test
