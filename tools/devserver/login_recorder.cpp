#include "login_recorder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace gdo::devserver {

void LoginRecorder::append(std::string_view request) {
    const std::lock_guard lock(mutex_);
    const int descriptor = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + file_.string());
    while (!request.empty()) {
        const ssize_t written = ::write(descriptor, request.data(), request.size());
        if (written <= 0) {
            const int failure = errno;
            ::close(descriptor);
            throw std::system_error(failure, std::generic_category(),
                                    "cannot write " + file_.string());
        }
        request.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(descriptor);
}

}  // namespace gdo::devserver
