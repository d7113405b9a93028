#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/inherited_pipes_win.hpp"
#include "platform/packet_pipe.hpp"

namespace gdo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Room for several pieces of a large message at once.
constexpr DWORD PIPE_BUFFER_BYTES = 256 * 1024;
// Windows pipes have no readiness wait that fits packets without blocking: waits poll.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(1);

[[noreturn]] void throwSystemError(const char* what) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

HANDLE handleOf(NativePipe native) {
    return reinterpret_cast<HANDLE>(native);
}
NativePipe nativeOf(HANDLE handle) {
    return reinterpret_cast<NativePipe>(handle);
}

bool isClosedError(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ||
           error == ERROR_PIPE_NOT_CONNECTED;
}

std::mutex madeMutex;
std::string madePairs;

bool deadlinePassed(Deadline deadline) {
    return deadline && Clock::now() >= *deadline;
}

std::pair<NativePipe, NativePipe> makePair() {
    static std::atomic<unsigned> serial{0};
    const std::wstring name = L"\\\\.\\pipe\\gdo-" + std::to_wstring(::GetCurrentProcessId()) +
                              L"-" + std::to_wstring(serial++) + L"-" +
                              std::to_wstring(::GetTickCount64());
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE server = ::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
        PIPE_BUFFER_BYTES, PIPE_BUFFER_BYTES, 0, &inheritable);
    if (server == INVALID_HANDLE_VALUE) throwSystemError("CreateNamedPipe for message queue");
    HANDLE client = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inheritable,
                                  OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) {
        ::CloseHandle(server);
        throwSystemError("open of message queue pipe");
    }
    DWORD mode = PIPE_READMODE_MESSAGE | PIPE_NOWAIT;
    if (!::SetNamedPipeHandleState(client, &mode, nullptr, nullptr) ||
        (!::ConnectNamedPipe(server, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED)) {
        ::CloseHandle(server);
        ::CloseHandle(client);
        throwSystemError("connect of message queue pipe");
    }
    return {nativeOf(server), nativeOf(client)};
}

}  // namespace

namespace windows {

std::string madePairsForChild() {
    std::lock_guard lock(madeMutex);
    return madePairs;
}

bool takeInheritedPair(std::pair<NativePipe, NativePipe>& pair) {
    static std::mutex mutex;
    static std::deque<std::pair<NativePipe, NativePipe>> inherited = [] {
        std::deque<std::pair<NativePipe, NativePipe>> pairs;
        const char* list = std::getenv(INHERITED_PIPES_VARIABLE);
        if (std::getenv(CHILD_ROLE_VARIABLE) == nullptr || list == nullptr) return pairs;
        const std::string text(list);
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find(',', at);
            if (end == std::string::npos) end = text.size();
            const std::string entry = text.substr(at, end - at);
            const std::size_t colon = entry.find(':');
            if (colon != std::string::npos) {
                pairs.emplace_back(static_cast<NativePipe>(std::stoll(entry.substr(0, colon))),
                                   static_cast<NativePipe>(std::stoll(entry.substr(colon + 1))));
            }
            at = end + 1;
        }
        return pairs;
    }();
    std::lock_guard lock(mutex);
    if (inherited.empty()) return false;
    pair = inherited.front();
    inherited.pop_front();
    return true;
}

}  // namespace windows

std::pair<PacketPipe, PacketPipe> PacketPipe::createPair() {
    std::pair<NativePipe, NativePipe> ends;
    if (!windows::takeInheritedPair(ends)) {
        ends = makePair();
        std::lock_guard lock(madeMutex);
        if (!madePairs.empty()) madePairs += ",";
        madePairs += std::to_string(ends.first) + ":" + std::to_string(ends.second);
    }
    return {PacketPipe(ends.first), PacketPipe(ends.second)};
}

PacketPipe::PacketPipe(NativePipe native) : native_(native) {}

PacketPipe::PacketPipe(PacketPipe&& other) noexcept
    : native_(std::exchange(other.native_, -1)), woken_(std::move(other.woken_)) {}

PacketPipe& PacketPipe::operator=(PacketPipe&& other) noexcept {
    if (this != &other) {
        if (native_ != -1) ::CloseHandle(handleOf(native_));
        native_ = std::exchange(other.native_, -1);
        woken_ = std::move(other.woken_);
    }
    return *this;
}

PacketPipe::~PacketPipe() {
    if (native_ != -1) ::CloseHandle(handleOf(native_));
}

PacketPipe::Outcome PacketPipe::trySend(std::span<const std::uint8_t> packet) {
    // A message-mode pipe without waiting takes a message whole or not at all.
    DWORD written = 0;
    if (!::WriteFile(handleOf(native_), packet.data(), static_cast<DWORD>(packet.size()), &written,
                     nullptr)) {
        if (isClosedError(::GetLastError())) return Outcome::closed;
        throwSystemError("write on message queue");
    }
    if (written == packet.size()) return Outcome::done;
    if (written == 0) return Outcome::wouldWait;
    throw std::runtime_error("packet sent in part");
}

PacketPipe::Received PacketPipe::tryReceive(std::span<std::uint8_t> buffer) {
    DWORD got = 0;
    if (::ReadFile(handleOf(native_), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                   nullptr)) {
        return {Outcome::done, got};
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_NO_DATA) return {Outcome::wouldWait, 0};
    if (isClosedError(error)) return {Outcome::closed, 0};
    if (error != ERROR_MORE_DATA) throwSystemError("read on message queue");
    // Cut: the rest of the packet is read and dropped.
    std::size_t length = got;
    std::uint8_t rest[4096];
    while (true) {
        DWORD more = 0;
        const BOOL done = ::ReadFile(handleOf(native_), rest, sizeof rest, &more, nullptr);
        length += more;
        if (done || ::GetLastError() != ERROR_MORE_DATA) break;
    }
    return {Outcome::done, length};
}

bool PacketPipe::waitReadable(Deadline deadline) {
    while (!woken_->load()) {
        DWORD available = 0;
        if (!::PeekNamedPipe(handleOf(native_), nullptr, 0, nullptr, &available, nullptr) ||
            available > 0) {
            return true;  // a packet, or the far end's going
        }
        if (deadlinePassed(deadline)) return false;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    return false;
}

bool PacketPipe::waitWritable(Deadline deadline) {
    // The room a packet needs cannot be asked for: the caller tries again after a pause.
    if (woken_->load() || deadlinePassed(deadline)) return false;
    std::this_thread::sleep_for(POLL_INTERVAL);
    return !woken_->load();
}

void PacketPipe::wake() {
    woken_->store(true);
}

}  // namespace gdo::platform
