#pragma once

#include <cstddef>
#include <string>

#include "common/bytes.hpp"
#include "common/error.hpp"

namespace gdo::ed25519 {

inline constexpr std::size_t PUBLIC_KEY_BYTES = 32;
inline constexpr std::size_t SIGNATURE_BYTES = 64;

// A key that cannot be made, read or used. Its text never holds key material.
class KeyError : public Error {
public:
    using Error::Error;
};

// A fresh key pair: the private half as PKCS#8 PEM, the public half as its 32 raw bytes.
struct KeyPair {
    std::string privatePem;
    Bytes publicKey;
};

KeyPair generate();

// The 32 raw bytes of the public half of the PEM private key `privatePem`. Throws KeyError.
Bytes publicKeyOf(const std::string& privatePem);

// The public half as SubjectPublicKeyInfo PEM, the form other tools read.
std::string publicPem(ByteView publicKey);

// The 64-byte signature of `message` by the PEM private key `privatePem`. Throws KeyError.
Bytes sign(const std::string& privatePem, ByteView message);

// Whether `signature` is the signature of `message` by the raw public key `publicKey`; false
// for a key or signature of the wrong length.
bool verify(ByteView publicKey, ByteView message, ByteView signature);

}  // namespace gdo::ed25519
