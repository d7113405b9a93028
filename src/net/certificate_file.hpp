#pragma once

#include <string>

namespace gdo::net {

// Adds the certificates and revocation lists of the PEM file at `path` to `store` (an
// X509_STORE), as OpenSSL's own loading of a CA file does, but with the file's blocks decoded
// side by side on the processors: the system's whole trust store takes tens of milliseconds to
// decode on one. False where OpenSSL's loading fails: a file that cannot be read, a block that
// cannot be decoded, or neither certificate nor list in it.
bool addCertificateFile(void* store, const std::string& path);

}  // namespace gdo::net
