#include "codec/ed25519.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace gdo::ed25519 {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

std::string drained(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

Key privateKeyFrom(const std::string& privatePem) {
    const Bio in(BIO_new_mem_buf(privatePem.data(), static_cast<int>(privatePem.size())));
    if (!in) throw KeyError("cannot read the private key");
    // No pass phrase is ever asked for: an encrypted key is refused rather than prompted for.
    const auto noPassPhrase = [](char*, int, int, void*) { return 0; };
    Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, noPassPhrase, nullptr));
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        throw KeyError("the private key is not an Ed25519 key in PEM form");
    }
    return key;
}

Key publicKeyFrom(ByteView publicKey) {
    return Key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
}

}  // namespace

KeyPair generate() {
    EVP_PKEY* made = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &made) != 1) {
        throw KeyError("cannot make an Ed25519 key");
    }
    const Key key(made);
    const Bio out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PKCS8PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                              nullptr) != 1) {
        throw KeyError("cannot write the private key");
    }
    KeyPair pair{drained(out.get()), {}};
    pair.publicKey = publicKeyOf(pair.privatePem);
    return pair;
}

Bytes publicKeyOf(const std::string& privatePem) {
    const Key key = privateKeyFrom(privatePem);
    Bytes publicKey(PUBLIC_KEY_BYTES);
    std::size_t length = publicKey.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &length) != 1 ||
        length != PUBLIC_KEY_BYTES) {
        throw KeyError("cannot take the public half of the private key");
    }
    return publicKey;
}

std::string publicPem(ByteView publicKey) {
    const Key key = publicKeyFrom(publicKey);
    const Bio out(BIO_new(BIO_s_mem()));
    if (!key || !out || PEM_write_bio_PUBKEY(out.get(), key.get()) != 1) {
        throw KeyError("cannot write the public key");
    }
    return drained(out.get());
}

Bytes sign(const std::string& privatePem, ByteView message) {
    const Key key = privateKeyFrom(privatePem);
    const Context context(EVP_MD_CTX_new());
    Bytes signature(SIGNATURE_BYTES);
    std::size_t length = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) !=
            1 ||
        length != SIGNATURE_BYTES) {
        throw KeyError("cannot sign with the private key");
    }
    return signature;
}

bool verify(ByteView publicKey, ByteView message, ByteView signature) {
    if (publicKey.size() != PUBLIC_KEY_BYTES || signature.size() != SIGNATURE_BYTES) return false;
    const Key key = publicKeyFrom(publicKey);
    const Context context(EVP_MD_CTX_new());
    return key && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

}  // namespace gdo::ed25519
