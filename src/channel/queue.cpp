#include "channel/queue.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace gdo::channel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t LENGTH_BYTES = 4;
constexpr std::size_t ACK_BYTES = 8;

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

void appendLength(Bytes& frame, std::size_t length) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame.push_back(static_cast<std::uint8_t>((length >> shift) & 0xFF));
    }
}

std::size_t readLength(const Bytes& buffer) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < LENGTH_BYTES; ++i) length = (length << 8) | buffer[i];
    return length;
}

}  // namespace

MessageQueue MessageQueue::create() {
    std::array<int, 2> sockets{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets.data()) != 0) {
        throwSystemError("socketpair for message queue");
    }
    return {std::make_unique<QueueSender>(sockets[0]),
            std::make_unique<QueueReceiver>(sockets[1])};
}

QueueSender::QueueSender(int socket) : socket_(socket) {}

QueueSender::~QueueSender() { ::close(socket_); }

void QueueSender::put(const Message& message, Timeout timeout) {
    const Bytes payload = encodeMessage(message);
    Bytes frame;
    frame.reserve(LENGTH_BYTES + payload.size());
    appendLength(frame, payload.size());
    frame.insert(frame.end(), payload.begin(), payload.end());

    std::optional<Clock::time_point> deadline;
    if (timeout) deadline = Clock::now() + *timeout;

    std::lock_guard lock(mutex_);
    collectAcknowledgements();
    std::size_t written = 0;
    while (written < frame.size()) {
        // Once part of a frame is out, the rest must follow or the stream would be torn.
        if (!waitFor(socket_, POLLOUT, written == 0 ? deadline : std::nullopt)) {
            throw QueueTimeout("no room in the message queue");
        }
        const ssize_t sent = ::send(socket_, frame.data() + written, frame.size() - written,
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            if (errno == EPIPE || errno == ECONNRESET) throw QueueClosed("message queue closed");
            throwSystemError("send on message queue");
        }
        written += static_cast<std::size_t>(sent);
    }
    ++sent_;
}

bool QueueSender::empty() {
    std::lock_guard lock(mutex_);
    collectAcknowledgements();
    return acknowledged_ == sent_;
}

void QueueSender::collectAcknowledgements() {
    std::array<std::uint8_t, 4096> chunk{};
    while (true) {
        const ssize_t got = ::recv(socket_, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;  // nothing more now, or the receiver is gone
        ackBytes_.insert(ackBytes_.end(), chunk.begin(), chunk.begin() + got);
        // Each acknowledgement is the receiver's running count of messages taken; the last
        // complete one is the news.
        const std::size_t complete = ackBytes_.size() / ACK_BYTES * ACK_BYTES;
        if (complete > 0) {
            acknowledged_ = decodeCount(ackBytes_.data() + complete - ACK_BYTES);
            ackBytes_.erase(ackBytes_.begin(), ackBytes_.begin() + static_cast<std::ptrdiff_t>(complete));
        }
    }
}

QueueReceiver::QueueReceiver(int socket) : socket_(socket) {}

QueueReceiver::~QueueReceiver() { ::close(socket_); }

bool QueueReceiver::readAvailable() {
    std::array<std::uint8_t, 65536> chunk{};
    while (!closed_) {
        const ssize_t got = ::recv(socket_, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (got > 0) {
            partial_.insert(partial_.end(), chunk.begin(), chunk.begin() + got);
            continue;
        }
        if (got == 0) {
            closed_ = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno == ECONNRESET) {
            closed_ = true;
            break;
        }
        throwSystemError("recv on message queue");
    }
    std::size_t offset = 0;
    while (partial_.size() - offset >= LENGTH_BYTES) {
        Bytes header(partial_.begin() + static_cast<std::ptrdiff_t>(offset),
                     partial_.begin() + static_cast<std::ptrdiff_t>(offset + LENGTH_BYTES));
        const std::size_t length = readLength(header);
        if (length > MAX_FRAME_BYTES) throw ChannelError("message frame too large");
        if (partial_.size() - offset - LENGTH_BYTES < length) break;
        const ByteView body(partial_.data() + offset + LENGTH_BYTES, length);
        arrived_.push_back({decodeMessage(body), true});
        offset += LENGTH_BYTES + length;
    }
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(offset));
    return !closed_;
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
    const ssize_t sent = ::send(socket_, count.data(), count.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(count.size())) {
        acknowledgementDue_ = false;
    } else if (sent > 0) {
        throw ChannelError("acknowledgement torn");  // a unix stream socket sends small writes whole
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
            if (closed_ && !partial_.empty()) throw ChannelError("truncated message frame");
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
