#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/exclusive_lock.hpp"

namespace gdo::platform {
namespace {

int lockOrError(int fd, int operation) {
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

}  // namespace

ExclusiveLock::ExclusiveLock(const std::filesystem::path& path,
                             const std::function<void()>& waiting) {
    // Read-only opening serves directories and files alike; flock needs no write access.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    int error = lockOrError(fd_, LOCK_EX | LOCK_NB);
    if (error == EWOULDBLOCK) {
        try {
            waiting();
        } catch (...) {
            ::close(fd_);
            throw;
        }
        error = lockOrError(fd_, LOCK_EX);
    }
    if (error != 0) {
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "cannot lock " + path.string());
    }
}

ExclusiveLock::~ExclusiveLock() {
    ::close(fd_);  // closing the only descriptor gives the lock up
}

}  // namespace gdo::platform
