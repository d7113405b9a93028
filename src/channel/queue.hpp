#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "channel/message.hpp"
#include "channel/message_codec.hpp"
#include "common/bytes.hpp"
#include "platform/packet_pipe.hpp"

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
    explicit QueueSender(platform::PacketPipe pipe);
    ~QueueSender();
    QueueSender(const QueueSender&) = delete;
    QueueSender& operator=(const QueueSender&) = delete;

    // Posts `message`, waiting at most `timeout` for room. Throws QueueTimeout when no room
    // came in time; a message is never half received (a large one given up midway is dropped
    // by the receiver).
    void put(const Message& message, Timeout timeout);
    // True when the receiver has taken every message posted so far. Takes nothing.
    bool empty();

    platform::PacketPipe& pipe() { return pipe_; }

private:
    void collectAcknowledgements();
    void sendPacket(ByteView packet, platform::Deadline deadline);

    platform::PacketPipe pipe_;
    std::mutex mutex_;
    std::uint64_t sent_ = 0;
    std::uint64_t acknowledged_ = 0;
};

// The receiving end. Usable from several threads. Once reading has started, a thread of its own
// takes in messages as they arrive, so a sender never waits on this side's pace.
class QueueReceiver {
public:
    explicit QueueReceiver(platform::PacketPipe pipe);
    ~QueueReceiver();
    QueueReceiver(const QueueReceiver&) = delete;
    QueueReceiver& operator=(const QueueReceiver&) = delete;

    // Starts the reading thread; every call below starts it too. Only after the process has
    // split: a thread does not cross into the child.
    void startReading();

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

    platform::PacketPipe& pipe() { return pipe_; }

private:
    // Takes in whatever has arrived, without waiting.
    void readAvailable();
    void takePacket(std::size_t length);
    std::optional<Message> popLocked();
    void sendAcknowledgement();
    void readAsDataArrives();

    platform::PacketPipe pipe_;
    std::mutex mutex_;
    std::condition_variable changed_;  // something arrived or the far end closed
    struct Arrived {
        Message message;
        bool fromPeer;  // acknowledged when taken; messages posted to self are not
        std::exception_ptr failure = nullptr;  // in place of a message that could not be read
    };
    Bytes packet_;
    Bytes pieces_;  // the pieces of a large message so far
    bool assembling_ = false;
    std::deque<Arrived> arrived_;
    bool closed_ = false;
    bool stopping_ = false;
    std::thread reader_;
    std::uint64_t taken_ = 0;  // messages from the far end taken so far
    bool acknowledgementDue_ = false;
};

}  // namespace gdo::channel
