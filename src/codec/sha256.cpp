#include "codec/sha256.hpp"

#include <openssl/evp.h>

#include <array>

#include "codec/hex.hpp"
#include "common/error.hpp"

namespace gdo::sha256 {

std::string hexDigest(ByteView bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
        1) {
        throw Error("SHA-256 digest failed");
    }
    return lowerHex(ByteView(digest.data(), length));
}

}  // namespace gdo::sha256
