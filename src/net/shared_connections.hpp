#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <vector>

#include "net/trust.hpp"

namespace gdo::net {

// What the requests of one run share: kept-alive connections, TLS sessions and name look-ups,
// and one certificate store, loaded once, so that a run of thousands of requests opens a
// connection per server and transfer at a time and reads the store once rather than once per
// request. Each connection stays with the handle that made it, which the next transfer takes
// up again. Usable from any thread.
class SharedConnections {
public:
    explicit SharedConnections(TrustStore trust);
    ~SharedConnections();
    SharedConnections(const SharedConnections&) = delete;
    SharedConnections& operator=(const SharedConnections&) = delete;

    const TrustStore& trust() const { return trust_; }

    // Gives `handle` the shared cache and store; called after applySecureDefaults with the same
    // trust. Where the store could not be loaded, the handle keeps loading its own, which then
    // fails each connection as it would have without sharing.
    void attach(CURL* handle) const;

    // A handle for one transfer: one a finished transfer gave back, reset to no options, or a
    // new one; null when none can be made. A handle kept this way keeps what it builds for its
    // first transfer (its connections, socket pair and signal set-up) rather than building it
    // per request.
    CURL* takeHandle() const;
    // Takes back a handle from takeHandle once its transfer has ended.
    void giveBack(CURL* handle) const;

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);
    static CURLcode useStore(CURL*, void* sslContext, void* self);

    TrustStore trust_;
    CURLSH* share_ = nullptr;
    mutable std::once_flag storeLoaded_;
    mutable void* store_ = nullptr;  // X509_STORE, null when it could not be loaded
    mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    mutable std::mutex idleLock_;
    mutable std::vector<CURL*> idle_;  // handles given back
};

}  // namespace gdo::net
