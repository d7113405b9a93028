#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_pki.hpp"

namespace gdo::test {

// The ways a server's certificate can fail the client's trust, and a control that passes:
// certificates made once per test process by make-hostile-pki.sh.
struct HostilePki {
    struct Kind {
        std::string name;
        bool trusted;
        TestPki pki;  // caFile is the CA the client trusts, the same for every kind
    };

    std::filesystem::path trustedCa;
    std::vector<Kind> kinds;  // "good" first, then each refused kind

    static const HostilePki& shared();
    const Kind& good() const { return kinds.front(); }
};

}  // namespace gdo::test
