#include "patcher/published_release.hpp"

#include <chrono>
#include <optional>
#include <system_error>

#include "codec/base64.hpp"
#include "codec/ed25519.hpp"
#include "net/http_get.hpp"
#include "net/shared_connections.hpp"
#include "patcher/log_line.hpp"
#include "patcher/release_check.hpp"

namespace gdo {
namespace {

using namespace std::chrono_literals;

// A signature document is a line of about 250 bytes.
constexpr std::size_t MAX_SIGNATURE_DOCUMENT_BYTES = 64 * 1024;

Bytes decodedKey(const std::string& releaseKey) {
    std::optional<Bytes> key = base64::decode(releaseKey);
    if (!key || key->size() != ed25519::PUBLIC_KEY_BYTES) {
        throw PatcherInitError(
            "The release key built into this launcher is not a base64 "
            "Ed25519 public key");
    }
    return std::move(*key);
}

Bytes fetchSignatureDocument(const std::string& url, const net::SharedConnections& connections) {
    net::Response response;
    try {
        // The same time-outs as the manifest beside it.
        response = net::httpGet(url, connections.trust(),
                                {.connectTimeout = 5s,
                                 .stallTimeout = 5s,
                                 .maxBodyBytes = MAX_SIGNATURE_DOCUMENT_BYTES,
                                 .shared = &connections});
    } catch (const net::NetError& failure) {
        ReleaseCheck::refuseMissing(failure.what());
    }
    if (response.status < 200 || response.status >= 300) {
        ReleaseCheck::refuseMissing("status " + std::to_string(response.status));
    }
    return std::move(response.body);
}

}  // namespace

void checkPublishedRelease(const std::string& releaseKey, const std::string& manifestUrl,
                           const net::SharedConnections& connections,
                           const std::string& installBase, ByteView manifest) {
    const ReleaseCheck check(decodedKey(releaseKey), installBase);
    try {
        const Bytes document = fetchSignatureDocument(signatureUrlOf(manifestUrl), connections);
        check.accept(check.check(manifest, document, std::chrono::system_clock::now()));
    } catch (const ReleaseRefusedError& refusal) {
        logLine(refusal.what());
        throw;
    } catch (const std::system_error& failure) {
        throw PatcherInitError(std::string("Cannot record the accepted release: ") +
                               failure.what());
    }
}

}  // namespace gdo
