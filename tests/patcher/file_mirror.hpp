#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/bytes.hpp"
#include "support/closed_port.hpp"
#include "support/tls_test_server.hpp"

namespace gdo::test {

// A download mirror on loopback HTTPS: serves the files put into it (with Content-Length) and
// 404 for anything else, and remembers the paths asked for.
class FileMirror {
public:
    FileMirror();

    void put(const std::string& path, Bytes content);
    // The reply for `path` waits until `until` has been asked for, for 10 s at most, and is a 404
    // when it never is.
    void holdUntilAsked(const std::string& path, const std::string& until);
    // The mirror base URL, ending in "/".
    std::string base() const { return server_.url("/"); }
    std::vector<std::string> requests() const;
    // How many connections the requests so far came on.
    std::size_t connections() const;

private:
    TlsTestServer server_;
    mutable std::mutex mutex_;
    std::condition_variable asked_;
    std::map<std::string, Bytes> files_;
    std::map<std::string, std::string> holds_;
    std::vector<std::string> requests_;
    std::set<int> clientPorts_;
};

}  // namespace gdo::test
