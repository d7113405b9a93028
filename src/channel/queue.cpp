#include "channel/queue.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace gdo::channel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t ACK_BYTES = 8;

[[noreturn]] void throwSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Waits until `socket` is ready for `events`; false when `deadline` passed first.
bool waitFor(int socket, short events, std::optional<Clock::time_point> deadline) {
    while (true) {
        int waitMs = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            waitMs = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd entry{socket, events, 0};
        const int ready = ::poll(&entry, 1, waitMs);
        if (ready > 0) return true;
        if (ready == 0) {
            if (deadline && Clock::now() >= *deadline) return false;
            continue;
        }
        if (errno != EINTR) throwSystemError("poll on message queue");
    }
}

std::array<std::uint8_t, ACK_BYTES> encodeCount(std::uint64_t count) {
    std::array<std::uint8_t, ACK_BYTES> bytes{};
    for (std::size_t i = 0; i < ACK_BYTES; ++i) bytes[i] = static_cast<std::uint8_t>(count >> (8 * i));
    return bytes;
}

std::uint64_t decodeCount(const std::uint8_t* bytes) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < ACK_BYTES; ++i) count |= std::uint64_t{bytes[i]} << (8 * i);
    return count;
}

}  // namespace

MessageQueue MessageQueue::create() {
    // Sequenced packets keep message boundaries and send each message whole or not at all, so a
    // send that finds no room can give up without tearing the stream.
    std::array<int, 2> sockets{};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets.data()) != 0) {
        throwSystemError("socketpair for message queue");
    }
    return {std::make_unique<QueueSender>(sockets[0]),
            std::make_unique<QueueReceiver>(sockets[1])};
}

QueueSender::QueueSender(int socket) : socket_(socket) {}

QueueSender::~QueueSender() { ::close(socket_); }

void QueueSender::put(const Message& message, Timeout timeout) {
    const Bytes frame = encodeMessage(message);
    std::optional<Clock::time_point> deadline;
    if (timeout) deadline = Clock::now() + *timeout;

    std::lock_guard lock(mutex_);
    collectAcknowledgements();
    while (true) {
        const ssize_t sent = ::send(socket_, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(frame.size())) break;
        if (sent >= 0) throw ChannelError("message sent in part");
        if (errno == EPIPE || errno == ECONNRESET) throw QueueClosed("message queue closed");
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            throwSystemError("send on message queue");
        }
        if (!waitFor(socket_, POLLOUT, deadline) || (deadline && Clock::now() >= *deadline)) {
            throw QueueTimeout("no room in the message queue");
        }
        collectAcknowledgements();
    }
    ++sent_;
}

bool QueueSender::empty() {
    std::lock_guard lock(mutex_);
    collectAcknowledgements();
    return acknowledged_ == sent_;
}

void QueueSender::collectAcknowledgements() {
    // Each acknowledgement is the receiver's running count of messages taken: the last one is
    // the news.
    std::array<std::uint8_t, ACK_BYTES> ack{};
    while (true) {
        const ssize_t got = ::recv(socket_, ack.data(), ack.size(), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got != static_cast<ssize_t>(ACK_BYTES)) return;  // nothing more now, or the receiver is gone
        acknowledged_ = decodeCount(ack.data());
    }
}

QueueReceiver::QueueReceiver(int socket) : socket_(socket), packet_(MAX_FRAME_BYTES + 1) {}

QueueReceiver::~QueueReceiver() { ::close(socket_); }

void QueueReceiver::readAvailable() {
    while (!closed_) {
        const ssize_t got = ::recv(socket_, packet_.data(), packet_.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (got > 0) {
            const auto length = static_cast<std::size_t>(got);
            if (length > MAX_FRAME_BYTES) throw ChannelError("message frame too large");
            arrived_.push_back({decodeMessage(ByteView(packet_.data(), length)), true});
            // The buffer lives as long as the queue; a frame may hold the password.
            std::fill_n(packet_.data(), length, std::uint8_t{0});
            continue;
        }
        if (got == 0) {
            closed_ = true;  // messages are never empty, so this is the end of the stream
            break;
        }
        // A far end that closed with our acknowledgements unread on its side is reported once
        // as a reset, ahead of the messages it sent before: those are read next, then the end.
        if (errno == EINTR || errno == ECONNRESET) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        throwSystemError("recv on message queue");
    }
}

std::optional<Message> QueueReceiver::popLocked() {
    if (arrived_.empty()) return std::nullopt;
    Arrived next = std::move(arrived_.front());
    arrived_.pop_front();
    if (next.fromPeer) {
        ++taken_;
        acknowledgementDue_ = true;
        sendAcknowledgement();
    }
    return std::move(next.message);
}

void QueueReceiver::sendAcknowledgement() {
    if (!acknowledgementDue_ || closed_) return;
    // Never block on the sender: when it is not reading its acknowledgements, the count goes out
    // with a later call instead.
    const auto count = encodeCount(taken_);
    if (::send(socket_, count.data(), count.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
        static_cast<ssize_t>(count.size())) {
        acknowledgementDue_ = false;
    }
}

std::optional<Message> QueueReceiver::tryTake() {
    std::lock_guard lock(mutex_);
    sendAcknowledgement();
    readAvailable();
    return popLocked();
}

Message QueueReceiver::take() {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            sendAcknowledgement();
            readAvailable();
            if (auto message = popLocked()) return std::move(*message);
            if (closed_) throw QueueClosed("message queue closed");
        }
        waitFor(socket_, POLLIN, std::nullopt);
    }
}

bool QueueReceiver::empty() {
    std::lock_guard lock(mutex_);
    sendAcknowledgement();
    readAvailable();
    return arrived_.empty();
}

void QueueReceiver::postToSelf(const Message& message) {
    std::lock_guard lock(mutex_);
    readAvailable();
    arrived_.push_back({message, false});
}

}  // namespace gdo::channel
