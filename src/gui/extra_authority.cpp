#include "gui/extra_authority.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QHostAddress>
#include <memory>

namespace gdo::gui {
namespace {

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct ContextFree {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

std::unique_ptr<X509, CertificateFree> toX509(const QSslCertificate& certificate) {
    const QByteArray der = certificate.toDer();
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    return std::unique_ptr<X509, CertificateFree>(d2i_X509(nullptr, &data, der.size()));
}

// The security level that libcurl's connections get: OpenSSL's default for a new client
// context, as the system's configuration sets it. It bounds key sizes and signature digests.
int clientSecurityLevel() {
    static const int level = [] {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        if (context == nullptr) return 2;
        const int configured = SSL_CTX_get_security_level(context);
        SSL_CTX_free(context);
        return configured;
    }();
    return level;
}

}  // namespace

ExtraAuthority::ExtraAuthority(const net::TrustStore& trust) : caFile_(trust.extraCaFile) {}

bool ExtraAuthority::vouchesFor(const QList<QSslCertificate>& chain, const QString& host) const {
    if (caFile_.empty() || chain.isEmpty()) return false;
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), caFile_.c_str()) != 1) return false;

    const auto leaf = toX509(chain.first());
    std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
    if (!leaf || !intermediates) return false;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        auto certificate = toX509(chain[i]);
        if (!certificate || sk_X509_push(intermediates.get(), certificate.get()) == 0) return false;
        static_cast<void>(certificate.release());  // owned by the stack now
    }

    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!context ||
        X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1) {
        return false;
    }
    X509_VERIFY_PARAM* checks = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(checks, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM_set_auth_level(checks, clientSecurityLevel());
    const QByteArray name = host.toUtf8();
    const bool named = QHostAddress(host).isNull()
                           ? X509_VERIFY_PARAM_set1_host(checks, name.constData(), 0) == 1
                           : X509_VERIFY_PARAM_set1_ip_asc(checks, name.constData()) == 1;
    return named && X509_verify_cert(context.get()) == 1;
}

}  // namespace gdo::gui
