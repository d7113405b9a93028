#pragma once

#include <openssl/x509_vfy.h>

#include <string>

namespace gdo::net {

// Adds the authorities of the PEM file `file` to `store`, to be decoded only when a chain being
// verified first asks for their subject, as the system's hashed directory is read. A bundle of
// the system's 145 authorities takes about 30 ms to decode whole (most of it their public keys),
// once per run, where a run needs one or two of them. Every certificate of the subject asked
// for is added to the store at once, so a chain finds what it would find in a store loaded
// whole. Returns false, having added nothing, when the file holds anything but certificates
// (trust settings, revocation lists, keys) or cannot be read as PEM: the caller then loads it
// whole, with the errors that brings.
bool addCaFileLazily(X509_STORE* store, const std::string& file);

}  // namespace gdo::net
