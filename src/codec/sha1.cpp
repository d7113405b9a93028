#include "codec/sha1.hpp"

#include <openssl/evp.h>

#include <array>

#include "codec/hex.hpp"
#include "common/error.hpp"

namespace gdo::sha1 {

namespace {

// Fetched once: the digest named by EVP_sha1() is looked up in the provider's tables, under their
// lock, at every initialisation, which thousands of small files and their threads meet.
const EVP_MD* sha1Digest() {
    static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return fetched != nullptr ? fetched : EVP_sha1();
}

}  // namespace

struct Hasher::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool finished = false;
    ~State() { EVP_MD_CTX_free(context); }
};

Hasher::Hasher() : state_(std::make_unique<State>()) {
    if (state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, sha1Digest(), nullptr) != 1) {
        throw Error("SHA-1 digest could not be initialised");
    }
}

Hasher::~Hasher() = default;

void Hasher::update(ByteView bytes) {
    if (state_->finished) throw Error("SHA-1 hasher used after its digest was taken");
    if (!bytes.empty() && EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) {
        throw Error("SHA-1 digest update failed");
    }
}

std::string Hasher::hexDigest() {
    if (state_->finished) throw Error("SHA-1 digest taken twice");
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1) {
        throw Error("SHA-1 digest could not be finished");
    }
    state_->finished = true;
    return lowerHex(ByteView(digest.data(), length));
}

std::string hexDigest(ByteView bytes) {
    Hasher hasher;
    hasher.update(bytes);
    return hasher.hexDigest();
}

}  // namespace gdo::sha1
