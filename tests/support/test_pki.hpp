#pragma once

#include <filesystem>

namespace gdo::test {

// A certificate authority and a server certificate for 127.0.0.1 and localhost, made with
// openssl the first time a test process asks, in a directory of its own.
struct TestPki {
    std::filesystem::path caFile;
    std::filesystem::path certFile;
    std::filesystem::path keyFile;

    // The test process's PKI.
    static const TestPki& shared();
    // A separate PKI in `dir` whose server certificate names `names` (host names or addresses).
    static TestPki make(const std::filesystem::path& dir, const std::string& names);
};

}  // namespace gdo::test
