#pragma once

#include <string>

#include "common/bytes.hpp"

namespace gdo::sha256 {

// SHA-256 as 64 lowercase hexadecimal characters: what a signed release names its manifest by.
std::string hexDigest(ByteView bytes);

}  // namespace gdo::sha256
