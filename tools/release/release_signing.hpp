#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.hpp"

namespace gdo::release {

// `--sign KEY --release-number N [--expires DAYS]` of the manifest command.
struct ReleaseSigning {
    std::string keyFile;  // empty: the release is not signed
    std::optional<std::uint64_t> releaseNumber;
    std::optional<std::uint32_t> expiresDays;  // 30 when not given

    static constexpr std::uint32_t DEFAULT_EXPIRES_DAYS = 30;

    // Takes `option` and its `value` when it is one of the three; false for any other option.
    // Throws UsageError for a value of the wrong form.
    bool take(const std::string& option, const std::string& value);
    // Throws UsageError unless the options given are all three's worth or none.
    void requireComplete() const;
};

// Signs releases with one private key, read once. Nothing it writes or throws holds the key.
class ReleaseSigner {
public:
    // Throws ReleaseError when the key file cannot be read or holds no Ed25519 private key.
    explicit ReleaseSigner(const ReleaseSigning& signing);

    // Writes the signature document for `manifest` beside `manifestFile` (its name plus
    // ".sig"), replacing it atomically. Throws ReleaseError.
    void signBeside(const std::string& manifestFile, ByteView manifest) const;

private:
    std::string privatePem_;
    std::uint64_t releaseNumber_;
    std::uint32_t expiresDays_;
};

}  // namespace gdo::release
