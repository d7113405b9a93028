#pragma once

#include <chrono>
#include <cstdint>

namespace gdo::platform {

// A connected socket of a network library, as the library hands it out.
using NativeSocket = std::intptr_t;

enum class SocketReadiness { readable, writable };

// Waits until `socket` is `readiness`; false when `timeout` passed first. Throws
// std::system_error when the wait itself fails.
bool waitForSocket(NativeSocket socket, SocketReadiness readiness,
                   std::chrono::milliseconds timeout);

}  // namespace gdo::platform
