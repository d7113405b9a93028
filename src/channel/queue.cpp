#include "channel/queue.hpp"

#include <algorithm>
#include <array>

#include "common/wipe.hpp"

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

std::array<std::uint8_t, ACK_BYTES> encodeCount(std::uint64_t count) {
    std::array<std::uint8_t, ACK_BYTES> bytes{};
    for (std::size_t i = 0; i < ACK_BYTES; ++i)
        bytes[i] = static_cast<std::uint8_t>(count >> (8 * i));
    return bytes;
}

std::uint64_t decodeCount(const std::uint8_t* bytes) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < ACK_BYTES; ++i) count |= std::uint64_t{bytes[i]} << (8 * i);
    return count;
}

}  // namespace

MessageQueue MessageQueue::create() {
    auto [senderEnd, receiverEnd] = platform::PacketPipe::createPair();
    return {std::make_unique<QueueSender>(std::move(senderEnd)),
            std::make_unique<QueueReceiver>(std::move(receiverEnd))};
}

QueueSender::QueueSender(platform::PacketPipe pipe) : pipe_(std::move(pipe)) {}

QueueSender::~QueueSender() = default;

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

void QueueSender::sendPacket(ByteView packet, platform::Deadline deadline) {
    while (true) {
        switch (pipe_.trySend(packet)) {
            case platform::PacketPipe::Outcome::done:
                return;
            case platform::PacketPipe::Outcome::closed:
                throw QueueClosed("message queue closed");
            case platform::PacketPipe::Outcome::wouldWait:
                break;
        }
        if (!pipe_.waitWritable(deadline) || (deadline && Clock::now() >= *deadline)) {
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
        const auto got = pipe_.tryReceive(ack);
        if (got.outcome != platform::PacketPipe::Outcome::done || got.length != ACK_BYTES) {
            return;  // nothing more now, or the receiver is gone
        }
        acknowledged_ = decodeCount(ack.data());
    }
}

QueueReceiver::QueueReceiver(platform::PacketPipe pipe)
    : pipe_(std::move(pipe)), packet_(MAX_FRAME_BYTES + 1) {}

QueueReceiver::~QueueReceiver() {
    if (reader_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        pipe_.wake();  // ends the reading thread's wait
        reader_.join();
    }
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
            pipe_.waitReadable(std::nullopt);
        } catch (...) {
            // Seen by the next read.
        }
    }
}

void QueueReceiver::readAvailable() {
    while (!closed_) {
        const auto got = pipe_.tryReceive(packet_);
        if (got.outcome == platform::PacketPipe::Outcome::wouldWait) break;
        if (got.outcome == platform::PacketPipe::Outcome::closed) {
            closed_ = true;
            break;
        }
        try {
            takePacket(got.length);
        } catch (const ChannelError&) {
            // One unreadable message: reported in its place, and the stream goes on.
            arrived_.push_back({nullptr, true, std::current_exception()});
        }
        // The buffer lives as long as the queue; a frame may hold the password.
        wipe(packet_.data(), std::min(got.length, packet_.size()));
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
        wipe(pieces_);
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
    if (pipe_.trySend(count) == platform::PacketPipe::Outcome::done) acknowledgementDue_ = false;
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
