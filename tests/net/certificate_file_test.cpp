// A CA file decoded side by side gives the store OpenSSL's own loading gives, and fails where
// that fails.
#include "net/certificate_file.hpp"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"

namespace gdo::net {
namespace {

namespace fs = std::filesystem;

const fs::path SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a store holds: each object's kind and name, in order of name.
std::vector<std::string> contents(X509_STORE* store) {
    std::vector<std::string> held;
    const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
        const X509_NAME* name = nullptr;
        std::string kind;
        if (X509* certificate = X509_OBJECT_get0_X509(object)) {
            name = X509_get_subject_name(certificate);
            kind = "certificate ";
        } else if (X509_CRL* list = X509_OBJECT_get0_X509_CRL(object)) {
            name = X509_CRL_get_issuer(list);
            kind = "list ";
        }
        char line[512] = {};
        if (name != nullptr) X509_NAME_oneline(name, line, sizeof line);
        held.push_back(kind + line);
    }
    std::sort(held.begin(), held.end());
    return held;
}

struct Loaded {
    bool ok;
    std::vector<std::string> held;
};

template <typename Load>
Loaded load(const fs::path& path, Load loadInto) {
    const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                        &X509_STORE_free);
    const bool ok = loadInto(store.get(), path.string());
    return {ok, contents(store.get())};
}

TEST(CertificateFile, HoldsWhatOpenSslLoadsAndFailsWhereItFails) {
    ASSERT_TRUE(fs::exists(SYSTEM_BUNDLE));
    test::TempDir dir;
    const std::string bundle = readAll(SYSTEM_BUNDLE);
    const std::string testCa = readAll(test::TestPki::shared().caFile);
    // A block in the middle whose base64 is broken: OpenSSL's loading refuses the file.
    std::string damaged = bundle;
    const std::size_t middle = damaged.find("-----BEGIN", damaged.size() / 2);
    damaged.replace(damaged.find('\n', middle) + 1, 8, "!!!!!!!!");
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"the system's bundle", bundle},
        {"the bundle and the test authority", bundle + testCa},
        {"the bundle twice over", bundle + bundle},
        {"a damaged block", damaged},
        {"one authority", testCa},
        {"no block at all", "not a certificate\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "ca.pem";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        const Loaded ours = load(file, [](X509_STORE* store, const std::string& path) {
            return addCertificateFile(store, path);
        });
        const Loaded openssl = load(file, [](X509_STORE* store, const std::string& path) {
            return X509_STORE_load_file(store, path.c_str()) == 1;
        });
        EXPECT_EQ(ours.ok, openssl.ok);
        EXPECT_EQ(ours.held, openssl.held);
    }
    const Loaded missing = load(
        dir / "missing.pem",
        [](X509_STORE* store, const std::string& path) { return addCertificateFile(store, path); });
    EXPECT_FALSE(missing.ok);
}

}  // namespace
}  // namespace gdo::net
