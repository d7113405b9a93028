#pragma once

#include <curl/curl.h>

#include <string>

#include "net/trust.hpp"

namespace gdo::net {

// libcurl's global set-up, once per process, from any thread.
void initialiseCurlOnce();

// Where the certificates of `trust` are read from: a bundle file and a hashed directory, either
// empty when there is none.
struct CaLocations {
    std::string file;
    std::string directory;
};
CaLocations caLocations(const TrustStore& trust);

// What every TLS context of the program gets, set by whoever owns a handle's context callback:
// the host named in a subject alternative name, and decrypted records wiped once read.
void hardenTlsContext(void* sslContext);

// What every libcurl handle of the program gets: certificate chain and host name checks on, the
// host found in a subject alternative name (never in the Common Name alone), the trust store
// (the system's authorities plus the extra one), no signals, and loopback never reached through
// a proxy. Throws NetError when this libcurl cannot check names that way.
void applySecureDefaults(CURL* handle, const TrustStore& trust);

}  // namespace gdo::net
