#include "reply.hpp"

#include <unistd.h>

namespace gdo::devserver {

FileBody::~FileBody() {
    ::close(descriptor_);
}

std::string FileBody::read(std::uint64_t offset, std::size_t length) const {
    std::string bytes(length, '\0');
    std::size_t filled = 0;
    while (filled < length) {
        const ssize_t got = ::pread(descriptor_, bytes.data() + filled, length - filled,
                                    static_cast<off_t>(offset + filled));
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace gdo::devserver
