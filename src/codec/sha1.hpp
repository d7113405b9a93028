#pragma once

#include <memory>
#include <string>

#include "common/bytes.hpp"

namespace gdo::sha1 {

// The content hash: SHA-1 as 40 lowercase hexadecimal characters.
std::string hexDigest(ByteView bytes);

// The same over data that arrives in pieces.
class Hasher {
public:
    Hasher();
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void update(ByteView bytes);
    std::string hexDigest();  // ends the hash

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace gdo::sha1
