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

// A frame too large for one packet goes as pieces: each packet starts with PIECE_MARK, a byte
// that never begins a MessagePack value, then the piece's kind, then its part of the frame.
// Frames that fit in one packet are sent as they are.
constexpr std::uint8_t PIECE_MARK = 0xc1;
enum PieceKind : std::uint8_t { FIRST_PIECE = 0, MIDDLE_PIECE = 1, LAST_PIECE = 2 };
constexpr std::size_t PIECE_HEADER_BYTES = 2;
constexpr std::size_t PIECE_DATA_BYTES = MAX_FRAME_BYTES - PIECE_HEADER_BYTES;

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
    // Sequenced packets keep their boundaries and are sent whole or not at all, so a send that
    // finds no room can give up without tearing the stream (a large message given up between
    // its pieces is dropped by the receiver).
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
    if (frame.size() <= MAX_FRAME_BYTES) {
        sendPacket(frame, deadline);
    } else {
        Bytes piece;
        for (std::size_t at = 0; at < frame.size(); at += PIECE_DATA_BYTES) {
            const std::size_t length = std::min(PIECE_DATA_BYTES, frame.size() - at);
            const PieceKind kind = at == 0                       ? FIRST_PIECE
                                   : at + length == frame.size() ? LAST_PIECE
                                                                 : MIDDLE_PIECE;
            piece.assign({PIECE_MARK, static_cast<std::uint8_t>(kind)});
            piece.insert(piece.end(), frame.begin() + static_cast<std::ptrdiff_t>(at),
                         frame.begin() + static_cast<std::ptrdiff_t>(at + length));
            sendPacket(piece, deadline);
        }
    }
    ++sent_;
}

void QueueSender::sendPacket(ByteView packet, std::optional<Clock::time_point> deadline) {
    while (true) {
        const ssize_t sent =
            ::send(socket_, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(packet.size())) return;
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

QueueReceiver::~QueueReceiver() {
    if (reader_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ::shutdown(socket_, SHUT_RDWR);  // wakes the reading thread
        reader_.join();
    }
    ::close(socket_);
}

void QueueReceiver::startReading() {
    std::lock_guard lock(mutex_);
    if (!reader_.joinable()) reader_ = std::thread([this] { readAsDataArrives(); });
}

void QueueReceiver::readAsDataArrives() {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || closed_) return;
            try {
                readAvailable();
            } catch (...) {
                // The socket itself failed: whoever takes next learns it, and reading ends.
                arrived_.push_back({nullptr, false, std::current_exception()});
                closed_ = true;
            }
        }
        changed_.notify_all();
        try {
            waitFor(socket_, POLLIN, std::nullopt);
        } catch (...) {
            // Seen by the next read.
        }
    }
}

void QueueReceiver::readAvailable() {
    while (!closed_) {
        const ssize_t got = ::recv(socket_, packet_.data(), packet_.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (got > 0) {
            try {
                takePacket(static_cast<std::size_t>(got));
            } catch (const ChannelError&) {
                // One unreadable message: reported in its place, and the stream goes on.
                arrived_.push_back({nullptr, true, std::current_exception()});
            }
            continue;
        }
        if (got == 0) {
            closed_ = true;  // packets are never empty, so this is the end of the stream
            break;
        }
        // A far end that closed with our acknowledgements unread on its side is reported once
        // as a reset, ahead of the messages it sent before: those are read next, then the end.
        if (errno == EINTR || errno == ECONNRESET) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        throwSystemError("recv on message queue");
    }
}

void QueueReceiver::takePacket(std::size_t length) {
    if (length > MAX_FRAME_BYTES) throw ChannelError("message frame too large");
    const ByteView packet(packet_.data(), length);
    if (packet[0] != PIECE_MARK) {
        assembling_ = false;  // a large message whose sender gave up midway is dropped
        arrived_.push_back({decodeMessage(packet), true});
        return;
    }
    if (length < PIECE_HEADER_BYTES) throw ChannelError("malformed message piece");
    const std::uint8_t kind = packet[1];
    if (kind == FIRST_PIECE) {
        pieces_.clear();
        assembling_ = true;
    } else if ((kind != MIDDLE_PIECE && kind != LAST_PIECE) || !assembling_) {
        throw ChannelError("malformed message piece");
    }
    if (pieces_.size() + length - PIECE_HEADER_BYTES > MAX_MESSAGE_BYTES) {
        throw ChannelError("message too large");
    }
    pieces_.insert(pieces_.end(), packet.begin() + PIECE_HEADER_BYTES, packet.end());
    if (kind == LAST_PIECE) {
        assembling_ = false;
        arrived_.push_back({decodeMessage(pieces_), true});
        Bytes().swap(pieces_);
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
    if (next.failure) std::rethrow_exception(next.failure);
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
    startReading();
    std::lock_guard lock(mutex_);
    sendAcknowledgement();
    readAvailable();
    return popLocked();
}

Message QueueReceiver::take() {
    startReading();
    std::unique_lock lock(mutex_);
    while (true) {
        sendAcknowledgement();
        readAvailable();
        if (auto message = popLocked()) return std::move(*message);
        if (closed_) throw QueueClosed("message queue closed");
        changed_.wait(lock);
    }
}

bool QueueReceiver::empty() {
    startReading();
    std::lock_guard lock(mutex_);
    sendAcknowledgement();
    readAvailable();
    return arrived_.empty();
}

void QueueReceiver::postToSelf(const Message& message) {
    startReading();
    {
        std::lock_guard lock(mutex_);
        readAvailable();
        arrived_.push_back({message, false});
    }
    changed_.notify_all();
}

}  // namespace gdo::channel
