#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.hpp"
#include "common/error.hpp"

namespace gdo {

// What the signature of a release vouches for.
struct SignedRelease {
    std::string manifestSha256;  // 64 lowercase hexadecimal characters
    std::uint64_t release = 0;   // only ever grows from one release to the next
    std::chrono::sys_seconds expires;

    // The exact bytes that are signed: the UTF-8 JSON object of the three fields, keys sorted,
    // no white space, `expires` as "YYYY-MM-DDTHH:MM:SSZ".
    std::string signedBytes() const;
};

// A signature document of the wrong form; the text says what is wrong with it.
class UnreadableSignatureError : public Error {
public:
    using Error::Error;
};

// A signature document as read, its signature not yet checked.
struct SignatureDocument {
    SignedRelease release;
    Bytes signature;

    // The document of `release` signed by the PEM private key `privatePem`: the signed object
    // plus `signature`, the base64 of the Ed25519 signature over `signedBytes()`, in one line.
    static std::string make(const SignedRelease& release, const std::string& privatePem);
    // Reads exactly the four fields, each of its type; throws UnreadableSignatureError.
    static SignatureDocument parse(ByteView document);
};

// UTC time in the form "2026-01-31T12:00:00Z", and back; none for any other form.
std::string utcTimestamp(std::chrono::sys_seconds time);
std::optional<std::chrono::sys_seconds> parseUtcTimestamp(std::string_view text);

}  // namespace gdo
