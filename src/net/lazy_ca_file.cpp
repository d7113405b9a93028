#include "net/lazy_ca_file.hpp"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace gdo::net {
namespace {

struct NameFree {
    void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

struct Authority {
    std::unique_ptr<X509_NAME, NameFree> subject;
    std::vector<unsigned char> der;
    bool added = false;  // decoded into the store, or found undecodable, already
};

// Steps over one definite-length DER element's header; false on anything malformed.
bool enter(const unsigned char*& at, const unsigned char* end, long& length, int& tag, int& kind) {
    const int form = ASN1_get_object(&at, &length, &tag, &kind, end - at);
    return (form & 0x80) == 0 && form != 0x21 && length <= end - at;
}

// The subject of a DER certificate, read without decoding the rest (its key above all):
// Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL, serialNumber,
// signature, issuer, validity, subject, ... }, ... }.
std::unique_ptr<X509_NAME, NameFree> subjectOf(const std::vector<unsigned char>& der) {
    const unsigned char* at = der.data();
    const unsigned char* end = at + der.size();
    long length = 0;
    int tag = 0;
    int kind = 0;
    for (int level = 0; level < 2; ++level) {
        if (!enter(at, end, length, tag, kind) || tag != V_ASN1_SEQUENCE) return nullptr;
        end = at + length;
    }
    for (int field = 0; field < 5; ++field) {
        const unsigned char* start = at;
        if (!enter(at, end, length, tag, kind)) return nullptr;
        const bool version = field == 0 && kind == V_ASN1_CONTEXT_SPECIFIC && tag == 0;
        if (field == 0 && !version) {
            at = start;  // no version: the serial number comes first
            continue;
        }
        at += length;
    }
    return std::unique_ptr<X509_NAME, NameFree>(d2i_X509_NAME(nullptr, &at, end - at));
}

class CaFileIndex {
public:
    // False when `file` holds anything but certificates or is not PEM throughout.
    bool read(const std::string& file) {
        const std::unique_ptr<BIO, BioFree> bio(BIO_new_file(file.c_str(), "r"));
        if (!bio) return false;
        ERR_set_mark();
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        bool readable = true;
        while (readable && PEM_read_bio(bio.get(), &name, &header, &data, &length) == 1) {
            const bool certificate = std::strcmp(name, PEM_STRING_X509) == 0 ||
                                     std::strcmp(name, PEM_STRING_X509_OLD) == 0;
            Authority authority{nullptr, std::vector<unsigned char>(data, data + length)};
            authority.subject = subjectOf(authority.der);
            readable = certificate && header[0] == '\0' && authority.subject != nullptr;
            if (readable) authorities_.push_back(std::move(authority));
            OPENSSL_free(name);
            OPENSSL_free(header);
            OPENSSL_free(data);
        }
        std::stable_sort(authorities_.begin(), authorities_.end(),
                         [](const Authority& a, const Authority& b) {
                             return X509_NAME_cmp(a.subject.get(), b.subject.get()) < 0;
                         });
        // The end of the file reads as a missing start line; anything else is a fault.
        const unsigned long last = ERR_peek_last_error();
        const bool ended =
            ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE;
        ERR_pop_to_mark();
        return readable && ended && !authorities_.empty();
    }

    // Adds to `store` now the authorities that share their subject with another. A store's
    // lookup stops at the first certificate of a subject it holds, so such a group must be
    // whole as soon as any of it shows: added one by one, a chain verified meanwhile on another
    // thread could see the wrong one alone.
    void addSharedNames(X509_STORE* store) {
        for (auto group = authorities_.begin(); group != authorities_.end();) {
            const auto next = std::find_if(group, authorities_.end(), [&](const Authority& a) {
                return X509_NAME_cmp(a.subject.get(), group->subject.get()) != 0;
            });
            if (next - group > 1) {
                for (auto authority = group; authority != next; ++authority) add(*authority, store);
            }
            group = next;
        }
    }

    // Adds to `store` the authority named `subject` unless it is there; whether one is so named.
    bool addNamed(const X509_NAME* subject, X509_STORE* store) {
        const auto named = std::lower_bound(authorities_.begin(), authorities_.end(), subject,
                                            [](const Authority& a, const X509_NAME* name) {
                                                return X509_NAME_cmp(a.subject.get(), name) < 0;
                                            });
        if (named == authorities_.end() || X509_NAME_cmp(named->subject.get(), subject) != 0) {
            return false;
        }
        const std::lock_guard lock(lock_);
        add(*named, store);
        return true;
    }

private:
    static void add(Authority& authority, X509_STORE* store) {
        if (authority.added) return;
        authority.added = true;
        const unsigned char* at = authority.der.data();
        X509* certificate = d2i_X509(nullptr, &at, static_cast<long>(authority.der.size()));
        if (certificate == nullptr) return;  // never trusted, as in a hashed directory
        // Its extensions are read now, before other threads can see it in the store: OpenSSL
        // would otherwise read them into the certificate at its first use, on any thread.
        X509_check_purpose(certificate, -1, 0);
        X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
    }

    std::mutex lock_;  // chains are verified on several transfer threads at once
    std::vector<Authority> authorities_;
};

int lookUpBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* subject,
                    X509_OBJECT* found) {
    if (type != X509_LU_X509) return 0;
    auto* index = static_cast<CaFileIndex*>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    if (index == nullptr || !index->addNamed(subject, store) || X509_STORE_lock(store) != 1) {
        return 0;
    }
    const X509_OBJECT* held =
        X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, subject);
    X509* certificate = held != nullptr ? X509_OBJECT_get0_X509(held) : nullptr;
    const bool given = certificate != nullptr && X509_OBJECT_set1_X509(found, certificate) == 1;
    X509_STORE_unlock(store);
    // A lookup hands back the store's own certificate without a reference of its own (the
    // caller takes one), as OpenSSL's hashed directory does.
    if (given) X509_free(certificate);
    return given ? 1 : 0;
}

void freeIndex(X509_LOOKUP* lookup) {
    delete static_cast<CaFileIndex*>(X509_LOOKUP_get_method_data(lookup));
}

const X509_LOOKUP_METHOD* lazyFileMethod() {
    static X509_LOOKUP_METHOD* const method = [] {
        X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("CA file decoded by subject");
        if (made != nullptr) {
            X509_LOOKUP_meth_set_get_by_subject(made, lookUpBySubject);
            X509_LOOKUP_meth_set_free(made, freeIndex);
        }
        return made;
    }();
    return method;
}

}  // namespace

bool addCaFileLazily(X509_STORE* store, const std::string& file) {
    auto index = std::make_unique<CaFileIndex>();
    const X509_LOOKUP_METHOD* method = lazyFileMethod();
    if (method == nullptr || !index->read(file)) return false;
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, const_cast<X509_LOOKUP_METHOD*>(method));
    if (lookup == nullptr) return false;
    // Before the store is in use: nothing is looked up meanwhile.
    index->addSharedNames(store);
    X509_LOOKUP_set_method_data(lookup, index.release());  // deleted with the store
    return true;
}

}  // namespace gdo::net
