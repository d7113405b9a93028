#include "net/shared_connections.hpp"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "net/http_get.hpp"
#include "net/lazy_ca_file.hpp"
#include "net/secure_defaults.hpp"

namespace gdo::net {
namespace {

// The store libcurl itself would build for `trust`, with the verification flags it sets.
X509_STORE* loadStore(const TrustStore& trust) {
    const CaLocations locations = caLocations(trust);
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return nullptr;
    const bool loaded = (locations.file.empty() || addCaFileLazily(store, locations.file) ||
                         X509_STORE_load_file(store, locations.file.c_str()) == 1) &&
                        (locations.directory.empty() ||
                         X509_STORE_load_path(store, locations.directory.c_str()) == 1);
    if (!loaded) {
        X509_STORE_free(store);
        return nullptr;
    }
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

}  // namespace

SharedConnections::SharedConnections(TrustStore trust) : trust_(std::move(trust)) {
    initialiseCurlOnce();
    share_ = curl_share_init();
    if (share_ == nullptr) throw NetError("cannot create a libcurl share handle");
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedConnections::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedConnections::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    // Connections stay with the handles that made them (a handle keeps its own between
    // transfers): a shared cache would be locked by every transfer at every step.
    for (const curl_lock_data data : {CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
        curl_share_setopt(share_, CURLSHOPT_SHARE, data);
    }
}

SharedConnections::~SharedConnections() {
    for (CURL* handle : idle_) curl_easy_cleanup(handle);  // a share in use cannot go
    curl_share_cleanup(share_);
    X509_STORE_free(static_cast<X509_STORE*>(store_));
}

void SharedConnections::attach(CURL* handle) const {
    curl_easy_setopt(handle, CURLOPT_SHARE, share_);
    // Loaded by the first transfer rather than up front: a run that makes none reads nothing.
    std::call_once(storeLoaded_, [this] { store_ = loadStore(trust_); });
    if (store_ == nullptr) return;
    // Nothing is read from disk per connection; each TLS context takes the run's store.
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &SharedConnections::useStore);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<SharedConnections*>(this));
}

CURL* SharedConnections::takeHandle() const {
    CURL* handle = nullptr;
    {
        const std::lock_guard lock(idleLock_);
        if (!idle_.empty()) {
            handle = idle_.back();
            idle_.pop_back();
        }
    }
    if (handle == nullptr) return curl_easy_init();
    curl_easy_reset(handle);
    return handle;
}

void SharedConnections::giveBack(CURL* handle) const {
    if (handle == nullptr) return;
    const std::lock_guard lock(idleLock_);
    idle_.push_back(handle);
}

void SharedConnections::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedConnections*>(self)->locks_.at(data).lock();
}

void SharedConnections::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedConnections*>(self)->locks_.at(data).unlock();
}

CURLcode SharedConnections::useStore(CURL*, void* sslContext, void* self) {
    auto* store = static_cast<X509_STORE*>(static_cast<SharedConnections*>(self)->store_);
    if (X509_STORE_up_ref(store) != 1) return CURLE_SSL_CERTPROBLEM;
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    hardenTlsContext(sslContext);  // this callback takes the place of the handle's own
    return CURLE_OK;
}

}  // namespace gdo::net
