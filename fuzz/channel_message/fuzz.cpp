// Garbage on a message queue. The input is decoded as one frame, then split into packets that a
// rogue peer sends to a real QueueReceiver. Whatever arrives, decoding either gives a message
// whose encoding decodes to itself or fails with ChannelError, and the receiver hands over
// exactly the packets that decode, in the order sent.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "channel/message_codec.hpp"
#include "channel/queue.hpp"
#include "platform/packet_pipe.hpp"

namespace {

using gdo::Bytes;
using gdo::ByteView;
using gdo::channel::ChannelError;
using gdo::channel::Message;

std::optional<Message> decoded(ByteView frame) {
    try {
        return gdo::channel::decodeMessage(frame);
    } catch (const ChannelError&) {
        return std::nullopt;
    }
}

// A decoded message encodes to a frame that decodes to a message encoding to the same frame.
void checkRoundTrip(const Message& message) {
    Bytes frame;
    try {
        frame = gdo::channel::encodeMessage(message);
    } catch (const ChannelError&) {
        return;  // re-encoded larger than a frame may be (floats widen)
    }
    const std::optional<Message> again = decoded(frame);
    if (!again || gdo::channel::encodeMessage(*again) != frame) std::abort();
}

// Packets: each begins with a length byte; 255 takes the rest of the input as one packet, which
// may then be larger than a frame may be.
std::vector<ByteView> packetsOf(ByteView input) {
    std::vector<ByteView> packets;
    while (input.size() > 1) {
        const std::size_t wanted = input[0] == 0xFF ? input.size() : 1 + std::size_t{input[0]};
        const std::size_t length = std::min(wanted, input.size() - 1);
        packets.push_back(input.subspan(1, length));
        input = input.subspan(1 + length);
    }
    return packets;
}

// Takes every message that has arrived; a packet that does not decode is dropped alone.
void drain(gdo::channel::QueueReceiver& receiver, std::vector<Message>& taken) {
    while (true) {
        try {
            auto message = receiver.tryTake();
            if (!message) return;
            taken.push_back(std::move(*message));
        } catch (const ChannelError&) {
        }
    }
}

void feedReceiver(const std::vector<ByteView>& packets) {
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) std::abort();
    gdo::channel::QueueReceiver receiver{gdo::platform::PacketPipe(sockets[1])};
    std::vector<Message> expected;
    std::vector<Message> taken;
    for (const ByteView packet : packets) {
        while (true) {
            const ssize_t sent =
                ::send(sockets[0], packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent == static_cast<ssize_t>(packet.size())) {
                if (auto message = decoded(packet)) expected.push_back(std::move(*message));
                break;
            }
            if (sent < 0 && errno == EMSGSIZE) break;  // larger than the socket takes: never sent
            if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) std::abort();
            drain(receiver, taken);  // the queue is full until the receiver reads
        }
    }
    ::close(sockets[0]);
    drain(receiver, taken);

    if (taken.size() != expected.size()) std::abort();
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (gdo::channel::encodeMessage(taken[i]) != gdo::channel::encodeMessage(expected[i]))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    if (const auto message = decoded(input)) checkRoundTrip(*message);
    feedReceiver(packetsOf(input));
    return 0;
}
