#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/test_pki.hpp"

namespace gdo::test {

// A loopback TLS server that hands each connection, once the request's head and body have
// arrived, to a script that sends what it likes for as long as it likes: replies no HTTP server
// would send, replies that never end, a reset in the middle. Stops when destroyed, ending any
// script still sending.
class ScriptedTlsServer {
public:
    // One connection as the script sees it.
    class Connection {
    public:
        // Sends `bytes` whole; false once the client has gone or the server stops.
        bool send(std::string_view bytes);
        // Keeps the connection open, sending nothing, for `duration` or until the server stops.
        void holdOpen(std::chrono::milliseconds duration);
        // Ends the connection at once with a TCP reset.
        void reset();

    private:
        friend class ScriptedTlsServer;
        Connection(ScriptedTlsServer& server, void* ssl, int socket)
            : server_(server), ssl_(ssl), socket_(socket) {}
        ScriptedTlsServer& server_;
        void* ssl_;
        int socket_;
        bool reset_ = false;
    };
    using Script = std::function<void(Connection&)>;

    explicit ScriptedTlsServer(Script script, const TestPki& pki = TestPki::shared());
    ~ScriptedTlsServer();
    ScriptedTlsServer(const ScriptedTlsServer&) = delete;
    ScriptedTlsServer& operator=(const ScriptedTlsServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Body bytes and more sent on every connection so far, and connections whose handshake
    // passed.
    std::size_t bytesSent() const { return sent_; }
    int connections() const { return connections_; }

private:
    void acceptLoop();
    void serve(int socket);

    Script script_;
    void* context_ = nullptr;  // SSL_CTX
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> sent_{0};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// A script that sends `reply` exactly as given, then holds the connection open for `holdOpen`.
ScriptedTlsServer::Script fixedReply(std::string reply, std::chrono::milliseconds holdOpen = {});

// A script that sends `head`, then `filler` over and over until the client goes away.
ScriptedTlsServer::Script endlessReply(std::string head, std::string filler);

}  // namespace gdo::test
