#pragma once

#include <httplib.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace gdo::test {

// Runs a cpp-httplib server (plain or TLS, made by the caller with its routes) on a free
// loopback port in a thread of its own, from construction to destruction.
class BackgroundServer {
public:
    explicit BackgroundServer(std::unique_ptr<httplib::Server> server)
        : server_(std::move(server)) {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("test server: cannot bind");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::yield();
    }
    ~BackgroundServer() {
        server_->stop();
        thread_.join();
    }
    BackgroundServer(const BackgroundServer&) = delete;
    BackgroundServer& operator=(const BackgroundServer&) = delete;

    int port() const { return port_; }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace gdo::test
