#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

// The transport under the message queues: a two-way pipe between two processes that carries
// packets. Each packet arrives whole and in order, or not at all; a packet is never empty.
namespace gdo::platform {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;  // nullopt: no limit

// A socket on POSIX systems, a pipe handle on Windows.
using NativePipe = std::intptr_t;

class PacketPipe {
public:
    // Two connected ends. A child process started by startChildProcess inherits both; each side
    // then keeps the end it uses and destroys the other.
    static std::pair<PacketPipe, PacketPipe> createPair();

    explicit PacketPipe(NativePipe native);  // takes ownership
    PacketPipe(PacketPipe&& other) noexcept;
    PacketPipe& operator=(PacketPipe&& other) noexcept;
    PacketPipe(const PacketPipe&) = delete;
    PacketPipe& operator=(const PacketPipe&) = delete;
    ~PacketPipe();

    enum class Outcome { done, wouldWait, closed };

    // Sends `packet` whole, or nothing when there is no room now. Never waits.
    Outcome trySend(std::span<const std::uint8_t> packet);

    struct Received {
        Outcome outcome;
        std::size_t length;  // of the packet; more than the buffer's size when it was cut
    };
    // Takes the next packet into `buffer` (a longer one is cut to the buffer's size, and the
    // rest of it is lost). Never waits. Outcome closed: the far end is gone and nothing is left.
    Received tryReceive(std::span<std::uint8_t> buffer);

    // Wait until a packet (or the far end's going) can be read, or room for a packet has come;
    // false when `deadline` passed first or wake() was called.
    bool waitReadable(Deadline deadline);
    bool waitWritable(Deadline deadline);

    // Ends every wait on this end, now and later, from any thread.
    void wake();

    NativePipe native() const { return native_; }

private:
    NativePipe native_;
    std::unique_ptr<std::atomic<bool>> woken_ = std::make_unique<std::atomic<bool>>(false);
};

}  // namespace gdo::platform
