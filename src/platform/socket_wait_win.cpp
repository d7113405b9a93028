#include <winsock2.h>

#include <system_error>

#include "platform/socket_wait.hpp"

namespace gdo::platform {

bool waitForSocket(NativeSocket socket, SocketReadiness readiness,
                   std::chrono::milliseconds timeout) {
    WSAPOLLFD entry{
        static_cast<SOCKET>(socket),
        static_cast<SHORT>(readiness == SocketReadiness::readable ? POLLRDNORM : POLLWRNORM), 0};
    const int ready = ::WSAPoll(&entry, 1, static_cast<INT>(timeout.count()));
    if (ready == SOCKET_ERROR) {
        throw std::system_error(::WSAGetLastError(), std::system_category(), "WSAPoll");
    }
    return ready > 0;
}

}  // namespace gdo::platform
