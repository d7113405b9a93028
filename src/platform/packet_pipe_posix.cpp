#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "platform/packet_pipe.hpp"
#include "platform/socket_wait.hpp"

namespace gdo::platform {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throwSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

int socketOf(NativePipe native) {
    return static_cast<int>(native);
}

bool waitFor(int socket, SocketReadiness readiness, Deadline deadline) {
    while (true) {
        auto timeout = std::chrono::milliseconds(-1);  // no deadline: as long as it takes
        if (deadline) {
            timeout =
                std::max(std::chrono::milliseconds(0),
                         std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()));
        }
        if (waitForSocket(socket, readiness, timeout)) return true;
        if (deadline && Clock::now() >= *deadline) return false;
    }
}

}  // namespace

std::pair<PacketPipe, PacketPipe> PacketPipe::createPair() {
    // Sequenced packets keep their boundaries and are sent whole or not at all.
    std::array<int, 2> sockets{};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets.data()) != 0) {
        throwSystemError("socketpair for message queue");
    }
    return {PacketPipe(sockets[0]), PacketPipe(sockets[1])};
}

PacketPipe::PacketPipe(NativePipe native) : native_(native) {}

PacketPipe::PacketPipe(PacketPipe&& other) noexcept
    : native_(std::exchange(other.native_, -1)), woken_(std::move(other.woken_)) {}

PacketPipe& PacketPipe::operator=(PacketPipe&& other) noexcept {
    if (this != &other) {
        if (native_ >= 0) ::close(socketOf(native_));
        native_ = std::exchange(other.native_, -1);
        woken_ = std::move(other.woken_);
    }
    return *this;
}

PacketPipe::~PacketPipe() {
    if (native_ >= 0) ::close(socketOf(native_));
}

PacketPipe::Outcome PacketPipe::trySend(std::span<const std::uint8_t> packet) {
    while (true) {
        const ssize_t sent =
            ::send(socketOf(native_), packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(packet.size())) return Outcome::done;
        if (sent >= 0) throw std::runtime_error("packet sent in part");
        if (errno == EINTR) continue;
        if (errno == EPIPE || errno == ECONNRESET) return Outcome::closed;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Outcome::wouldWait;
        throwSystemError("send on message queue");
    }
}

PacketPipe::Received PacketPipe::tryReceive(std::span<std::uint8_t> buffer) {
    while (true) {
        const ssize_t got =
            ::recv(socketOf(native_), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (got > 0) return {Outcome::done, static_cast<std::size_t>(got)};
        if (got == 0) return {Outcome::closed, 0};  // packets are never empty: the end
        // A far end that closed with packets of ours unread on its side is reported once as a
        // reset, ahead of the packets it sent before: those are read next, then the end.
        if (errno == EINTR || errno == ECONNRESET) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Outcome::wouldWait, 0};
        throwSystemError("recv on message queue");
    }
}

bool PacketPipe::waitReadable(Deadline deadline) {
    return waitFor(socketOf(native_), SocketReadiness::readable, deadline) && !woken_->load();
}

bool PacketPipe::waitWritable(Deadline deadline) {
    return waitFor(socketOf(native_), SocketReadiness::writable, deadline) && !woken_->load();
}

void PacketPipe::wake() {
    woken_->store(true);
    ::shutdown(socketOf(native_), SHUT_RDWR);
}

}  // namespace gdo::platform
