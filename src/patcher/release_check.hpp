#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.hpp"
#include "patcher/patcher.hpp"

namespace gdo {

// A published release that this install does not take. The text is the one line that says
// which check failed.
class ReleaseRefusedError : public PatcherInitError {
public:
    using PatcherInitError::PatcherInitError;
};

// The checks of a signed release against the release key built into the launcher, in the
// order they are made: a readable signature document, a signature that verifies, the manifest
// it names, its expiry, and no release older than the last one this install accepted.
class ReleaseCheck {
public:
    // `installBase` empty: the install has no location, so no accepted release is kept.
    ReleaseCheck(Bytes publicKey, std::string installBase);

    // Returns the release number. Throws ReleaseRefusedError; writes nothing.
    std::uint64_t check(ByteView manifest, ByteView signatureDocument,
                        std::chrono::system_clock::time_point now) const;
    // Throws ReleaseRefusedError when the document could not be had at all; `reason` says why.
    [[noreturn]] static void refuseMissing(const std::string& reason);
    // Remembers `release` as the last accepted unless a later one already is. Throws
    // std::system_error.
    void accept(std::uint64_t release) const;

private:
    Bytes publicKey_;
    std::string installBase_;
};

}  // namespace gdo
