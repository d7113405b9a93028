#include "codec/sha1.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <vector>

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

// The contexts a thread's hashers gave back, for its next ones: a context made anew is set up
// through the digest's counts, which every thread shares, and a thread hashes thousands of
// small files.
class SpareContexts {
public:
    SpareContexts() = default;
    SpareContexts(const SpareContexts&) = delete;
    SpareContexts& operator=(const SpareContexts&) = delete;
    ~SpareContexts() {
        for (EVP_MD_CTX* context : spare_) EVP_MD_CTX_free(context);
    }

    EVP_MD_CTX* take() {
        if (spare_.empty()) return EVP_MD_CTX_new();
        EVP_MD_CTX* context = spare_.back();
        spare_.pop_back();
        return context;
    }
    void giveBack(EVP_MD_CTX* context) {
        if (context == nullptr) return;
        if (spare_.size() < KEPT) {
            spare_.push_back(context);
        } else {
            EVP_MD_CTX_free(context);
        }
    }

private:
    static constexpr std::size_t KEPT = 4;  // hashers alive at once on one thread
    std::vector<EVP_MD_CTX*> spare_;
};
thread_local SpareContexts spareContexts;

}  // namespace

struct Hasher::State {
    EVP_MD_CTX* context = spareContexts.take();
    bool finished = false;
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { spareContexts.giveBack(context); }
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
