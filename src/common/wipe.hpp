#pragma once

#include <cstddef>

namespace gdo {

// Overwrites memory that held a secret (a password, a play cookie) before it is freed or
// reused; the writes go through a volatile pointer, so the compiler cannot drop them.
inline void wipe(void* data, std::size_t size) {
    auto* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

// The whole storage of a string or byte vector, what lies past its end included.
template <typename Buffer>
void wipe(Buffer& buffer) {
    buffer.resize(buffer.capacity());
    wipe(buffer.data(), buffer.size());
    buffer.clear();
}

}  // namespace gdo
