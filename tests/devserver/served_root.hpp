#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "devserver/raw_tls_client.hpp"
#include "devserver/server_under_test.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"

namespace gdo::test {

// A running gdo-devserver on a free port serving a fresh temporary root with the shared test
// PKI, recording login requests to `loginRecord()`.
class ServedRoot {
public:
    ServedRoot();

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path loginRecord() const { return records_ / "logins"; }
    int port() const { return port_; }
    std::string url(std::string_view target) const;
    const std::filesystem::path& caFile() const { return TestPki::shared().caFile; }

    // Writes `content` at `path` under the root, making its directories.
    void put(const std::string& path, std::string_view content) const;

    Exchange send(std::string_view request) const { return exchange(port_, caFile(), request); }
    Exchange get(std::string_view target) const { return send(getRequest(target)); }
    Exchange postLogin(std::string_view formBody) const;

private:
    TempDir root_;
    TempDir records_;
    ServerUnderTest server_;
    int port_;
};

std::string readFile(const std::filesystem::path& file);

}  // namespace gdo::test
