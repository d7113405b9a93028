#pragma once

#include <string>

namespace gdo::net {

// Which certificate authorities a connection trusts: always the system's store, plus
// `extraCaFile` when it is set (the dev server's CA in a dev build, a test CA in tests).
// Certificate chain and host name checks are never switched off.
struct TrustStore {
    std::string extraCaFile;
};

}  // namespace gdo::net
