#include <poll.h>

#include <cerrno>
#include <system_error>

#include "platform/socket_wait.hpp"

namespace gdo::platform {

bool waitForSocket(NativeSocket socket, SocketReadiness readiness,
                   std::chrono::milliseconds timeout) {
    pollfd entry{static_cast<int>(socket),
                 static_cast<short>(readiness == SocketReadiness::readable ? POLLIN : POLLOUT), 0};
    while (true) {
        const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
    }
}

}  // namespace gdo::platform
