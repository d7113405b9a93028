#include "release_signing.hpp"

#include <charconv>
#include <chrono>
#include <system_error>

#include "codec/ed25519.hpp"
#include "codec/sha256.hpp"
#include "common/bytes.hpp"
#include "patcher/published_release.hpp"
#include "patcher/release_signature.hpp"
#include "platform/atomic_file.hpp"
#include "platform/readable_file.hpp"
#include "release_command_line.hpp"
#include "release_files.hpp"

namespace gdo::release {
namespace {

template <typename Number>
Number wholeNumber(const std::string& option, const std::string& text, Number least) {
    Number number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        number < least) {
        throw UsageError(option + " needs a whole number of at least " + std::to_string(least) +
                         ", not \"" + text + "\"");
    }
    return number;
}

}  // namespace

bool ReleaseSigning::take(const std::string& option, const std::string& value) {
    if (option == "--sign") {
        keyFile = value;
    } else if (option == "--release-number") {
        releaseNumber = wholeNumber<std::uint64_t>(option, value, 0);
    } else if (option == "--expires") {
        expiresDays = wholeNumber<std::uint32_t>(option, value, 1);
    } else {
        return false;
    }
    return true;
}

void ReleaseSigning::requireComplete() const {
    if (keyFile.empty() && (releaseNumber || expiresDays)) {
        throw UsageError("--release-number and --expires need --sign KEY");
    }
    if (!keyFile.empty() && !releaseNumber) throw UsageError("--sign needs --release-number N");
}

ReleaseSigner::ReleaseSigner(const ReleaseSigning& signing)
    : releaseNumber_(signing.releaseNumber.value_or(0)),
      expiresDays_(signing.expiresDays.value_or(ReleaseSigning::DEFAULT_EXPIRES_DAYS)) {
    try {
        const Bytes key = ReadableFile(signing.keyFile).readAll();
        privatePem_.assign(key.begin(), key.end());
    } catch (const std::system_error& error) {
        throw ReleaseError("cannot read the signing key " + signing.keyFile + ": " +
                           error.code().message());
    }
    try {
        ed25519::publicKeyOf(privatePem_);
    } catch (const ed25519::KeyError& error) {
        throw ReleaseError("cannot sign with " + signing.keyFile + ": " + error.what());
    }
}

void ReleaseSigner::signBeside(const std::string& manifestFile, ByteView manifest) const {
    using namespace std::chrono;
    const SignedRelease release{sha256::hexDigest(manifest), releaseNumber_,
                                floor<seconds>(system_clock::now()) + days(expiresDays_)};
    const std::string signatureFile = signatureUrlOf(manifestFile);
    try {
        AtomicFileWriter out(signatureFile);
        out.write(asBytes(SignatureDocument::make(release, privatePem_)));
        out.commit();
    } catch (const std::system_error& error) {
        throw ReleaseError("cannot write the signature " + signatureFile + ": " +
                           error.code().message());
    }
}

}  // namespace gdo::release
