#include "patcher/release_check.hpp"

#include <chrono>
#include <utility>

#include "codec/ed25519.hpp"
#include "codec/sha256.hpp"
#include "patcher/accepted_release.hpp"
#include "patcher/release_signature.hpp"

namespace gdo {
namespace {

[[noreturn]] void refuse(const std::string& check) {
    throw ReleaseRefusedError("Release check failed: " + check);
}

}  // namespace

ReleaseCheck::ReleaseCheck(Bytes publicKey, std::string installBase)
    : publicKey_(std::move(publicKey)), installBase_(std::move(installBase)) {}

void ReleaseCheck::refuseMissing(const std::string& reason) {
    refuse("no signature document (" + reason + ")");
}

std::uint64_t ReleaseCheck::check(ByteView manifest, ByteView signatureDocument,
                                  std::chrono::system_clock::time_point now) const {
    SignatureDocument document;
    try {
        document = SignatureDocument::parse(signatureDocument);
    } catch (const UnreadableSignatureError& unreadable) {
        refuse(std::string("signature document unreadable (") + unreadable.what() + ")");
    }
    const SignedRelease& release = document.release;
    if (!ed25519::verify(publicKey_, asBytes(release.signedBytes()), document.signature)) {
        refuse("signature does not verify with this launcher's release key");
    }
    if (sha256::hexDigest(manifest) != release.manifestSha256) {
        refuse("manifest SHA-256 differs from the signed one");
    }
    // Compared in seconds: a time point of the system clock counts nanoseconds, which overflow
    // for expiry dates after the year 2262.
    if (std::chrono::floor<std::chrono::seconds>(now) >= release.expires) {
        refuse("signature expired at " + utcTimestamp(release.expires));
    }
    if (!installBase_.empty()) {
        const std::uint64_t last = AcceptedRelease(installBase_).last();
        if (release.release < last) {
            refuse("release " + std::to_string(release.release) + " is older than release " +
                   std::to_string(last) + ", the last one this install accepted");
        }
    }
    return release.release;
}

void ReleaseCheck::accept(std::uint64_t release) const {
    if (installBase_.empty()) return;
    const AcceptedRelease accepted(installBase_);
    if (accepted.last() < release) accepted.record(release);
}

}  // namespace gdo
