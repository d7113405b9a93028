#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "channel/message.hpp"
#include "channel/message_codec.hpp"
#include "common/bytes.hpp"

namespace gdo::channel {

using Timeout = std::optional<std::chrono::milliseconds>;  // nullopt: wait as long as it takes

// A send that found no room in time.
class QueueTimeout : public Error {
public:
    using Error::Error;
};

// The far end of the queue is gone.
class QueueClosed : public Error {
public:
    using Error::Error;
};

class QueueSender;
class QueueReceiver;

// A one-way, first-in first-out message queue between two processes that share no memory.
// It is made in one process as a pair of ends; after the process splits each side keeps the end
// it uses and resets the other. The receiver acknowledges every message it takes, so
// the sender can tell whether the receiver has taken everything it sent.
struct MessageQueue {
    static MessageQueue create();

    std::unique_ptr<QueueSender> sender;
    std::unique_ptr<QueueReceiver> receiver;
};

// The sending end. Usable from several threads.
class QueueSender {
public:
    explicit QueueSender(int socket);  // takes ownership of the socket
    ~QueueSender();
    QueueSender(const QueueSender&) = delete;
    QueueSender& operator=(const QueueSender&) = delete;

    // Posts `message`, waiting at most `timeout` for room. Throws QueueTimeout when no room
    // came in time; a message is never half sent.
    void put(const Message& message, Timeout timeout);
    // True when the receiver has taken every message posted so far. Takes nothing.
    bool empty();

    int socket() const { return socket_; }

private:
    void collectAcknowledgements();

    int socket_;
    std::mutex mutex_;
    std::uint64_t sent_ = 0;
    std::uint64_t acknowledged_ = 0;
};

// The receiving end. Usable from several threads.
class QueueReceiver {
public:
    explicit QueueReceiver(int socket);  // takes ownership of the socket
    ~QueueReceiver();
    QueueReceiver(const QueueReceiver&) = delete;
    QueueReceiver& operator=(const QueueReceiver&) = delete;

    // The next message, or nothing when none has arrived. Never waits.
    std::optional<Message> tryTake();
    // The next message, waiting as long as it takes. Throws QueueClosed when the sender is gone
    // and nothing is left.
    Message take();
    // True when no message is waiting. Takes nothing.
    bool empty();
    // Adds `message` behind every message that has arrived so far, as if the far end had sent
    // it. The window uses this to report its own failures through its input.
    void postToSelf(const Message& message);

    int socket() const { return socket_; }

private:
    // Takes in whatever has arrived, without waiting.
    void readAvailable();
    std::optional<Message> popLocked();
    void sendAcknowledgement();

    int socket_;
    std::mutex mutex_;
    struct Arrived {
        Message message;
        bool fromPeer;  // acknowledged when taken; messages posted to self are not
    };
    Bytes packet_;
    std::deque<Arrived> arrived_;
    bool closed_ = false;
    std::uint64_t taken_ = 0;  // messages from the far end taken so far
    bool acknowledgementDue_ = false;
};

}  // namespace gdo::channel
