#pragma once

#include <string>

#include "common/bytes.hpp"

namespace gdo::net {
class SharedConnections;
}

namespace gdo {

// Where a signed release's signature document is published: beside the manifest.
inline std::string signatureUrlOf(const std::string& manifestUrl) {
    return manifestUrl + ".sig";
}

// Fetches the signature document beside the manifest and checks that it vouches for
// `manifest` under the base64 Ed25519 key `releaseKey`; then remembers the release as this
// install's last accepted one. The document comes over the run's kept-alive connections. A refusal
// is logged as its one line and thrown as ReleaseRefusedError, with nothing written.
void checkPublishedRelease(const std::string& releaseKey, const std::string& manifestUrl,
                           const net::SharedConnections& connections,
                           const std::string& installBase, ByteView manifest);

}  // namespace gdo
