// The signature document beside the manifest, as the launcher's release check reads it: the
// input is the document. Whatever it holds, the check either refuses it with one
// ReleaseRefusedError or takes a release that the fuzz key signed over the canonical bytes, for
// the manifest served, unexpired and not older than the install's record. What the signer
// writes for the fields read reads back the same, and is taken exactly when they pass those
// checks.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "codec/ed25519.hpp"
#include "codec/sha256.hpp"
#include "patcher/release_check.hpp"
#include "patcher/release_signature.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A key for fuzzing alone, fixed so that the seeds can carry signatures that verify; it signs
// nothing anyone installs. make-corpus.sh builds the same key from the same 32 bytes.
constexpr std::array<std::uint8_t, 32> FUZZ_KEY_SEED = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                        12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                        23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const std::string MANIFEST = "{}\n";
constexpr std::uint64_t RECORDED = 5;
// Seeds expire in 2099, and some in the past, which is 2026-06-01 here.
const sys_seconds NOW = sys_days(year(2026) / June / 1);

std::string privatePem;
gdo::Bytes publicKey;
fs::path base;

std::string fuzzKeyPem() {
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, FUZZ_KEY_SEED.data(),
                                                 FUZZ_KEY_SEED.size());
    BIO* out = BIO_new(BIO_s_mem());
    if (key == nullptr || out == nullptr ||
        PEM_write_bio_PKCS8PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        std::abort();
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(out);
    EVP_PKEY_free(key);
    return pem;
}

// The release `document` names if the check takes it, or none when it refuses.
std::optional<std::uint64_t> taken(const gdo::ReleaseCheck& check, gdo::ByteView document) {
    try {
        return check.check(gdo::asBytes(MANIFEST), document, NOW);
    } catch (const gdo::ReleaseRefusedError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    privatePem = fuzzKeyPem();
    publicKey = gdo::ed25519::publicKeyOf(privatePem);
    char pattern[] = "/dev/shm/gdo-fuzz-signature-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    base = pattern;
    std::ofstream(base / ".gdo-accepted-release") << RECORDED << "\n";
    std::atexit([] { fs::remove_all(base); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const gdo::ByteView input(data, size);
    const gdo::ReleaseCheck check(publicKey, base.string());
    const std::optional<std::uint64_t> release = taken(check, input);

    std::optional<gdo::SignatureDocument> read;
    try {
        read = gdo::SignatureDocument::parse(input);
    } catch (const gdo::UnreadableSignatureError&) {
        if (release) std::abort();  // taken without being readable
        return 0;
    }
    const gdo::SignedRelease& fields = read->release;
    const bool passes = fields.manifestSha256 == gdo::sha256::hexDigest(gdo::asBytes(MANIFEST)) &&
                        NOW < fields.expires && fields.release >= RECORDED;
    const bool verifies =
        gdo::ed25519::verify(publicKey, gdo::asBytes(fields.signedBytes()), read->signature);
    if (release.has_value() != (passes && verifies)) std::abort();
    if (release && *release != fields.release) std::abort();

    // The signer's document of the same fields: read back unchanged, taken exactly when they pass.
    const std::string resigned = gdo::SignatureDocument::make(fields, privatePem);
    const gdo::SignatureDocument again = gdo::SignatureDocument::parse(gdo::asBytes(resigned));
    if (again.release.signedBytes() != fields.signedBytes()) std::abort();
    if (taken(check, gdo::asBytes(resigned)).has_value() != passes) std::abort();
    return 0;
}
