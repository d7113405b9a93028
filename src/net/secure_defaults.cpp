#include "net/secure_defaults.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "net/http_get.hpp"

namespace gdo::net {
namespace {

// Certificates are looked up in the system's hashed directory as well, so that naming an extra
// CA file (which replaces curl's default bundle file) keeps the system's authorities. Debian's
// libcurl already has this directory as its default; other builds may have none.
constexpr const char* SYSTEM_CA_DIRECTORY = "/etc/ssl/certs";
// Loopback is always reached directly, whatever proxy the environment names.
constexpr std::string_view LOOPBACK_HOSTS = "127.0.0.1,localhost,::1";

std::string noProxyList() {
    std::string hosts(LOOPBACK_HOSTS);
    for (const char* variable : {"no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            hosts += ",";
            hosts += value;
            break;
        }
    }
    return hosts;
}

// Whether `certificate` names any host or address in a subject alternative name.
bool hasAlternativeName(X509* certificate) {
    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    bool found = false;
    for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names) && !found; ++i) {
        const int type = sk_GENERAL_NAME_value(names, i)->type;
        found = type == GEN_DNS || type == GEN_IPADD;
    }
    GENERAL_NAMES_free(names);
    return found;
}

// libcurl matches the host against the Common Name when the server's certificate has no
// subject alternative name; browsers have long stopped doing so, and so do we: such a
// certificate is refused before anything is sent.
int requireAlternativeName(int preverified, X509_STORE_CTX* context) {
    if (preverified == 0 || X509_STORE_CTX_get_error_depth(context) != 0) return preverified;
    if (hasAlternativeName(X509_STORE_CTX_get_current_cert(context))) return 1;
    X509_STORE_CTX_set_error(context, X509_V_ERR_HOSTNAME_MISMATCH);
    return 0;
}

CURLcode onTlsContext(CURL*, void* context, void*) {
    hardenTlsContext(context);
    return CURLE_OK;
}

}  // namespace

void hardenTlsContext(void* sslContext) {
    auto* tls = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set_verify(tls, SSL_VERIFY_PEER, requireAlternativeName);
    // Records are decrypted in place; what they held (a play cookie) is wiped once read.
    SSL_CTX_set_options(tls, SSL_OP_CLEANSE_PLAINTEXT);
}

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw NetError("cannot initialise libcurl");
        }
    });
}

CaLocations caLocations(const TrustStore& trust) {
    if (!trust.extraCaFile.empty()) return {trust.extraCaFile, SYSTEM_CA_DIRECTORY};
    // libcurl's own defaults, which a handle starts with.
    const char* file = nullptr;
    const char* directory = nullptr;
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> probe(curl_easy_init(),
                                                                    &curl_easy_cleanup);
    if (probe) {
        curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &file);
        curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &directory);
    }
    return {file ? file : "", directory ? directory : ""};
}

void applySecureDefaults(CURL* handle, const TrustStore& trust) {
    // libcurl copies string options, so the temporaries below may go.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, onTlsContext) != CURLE_OK) {
        throw NetError("this libcurl cannot require subject alternative names");
    }
    if (!trust.extraCaFile.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, trust.extraCaFile.c_str());
        curl_easy_setopt(handle, CURLOPT_CAPATH, SYSTEM_CA_DIRECTORY);
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, noProxyList().c_str());
}

}  // namespace gdo::net
