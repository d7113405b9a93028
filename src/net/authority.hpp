#pragma once

#include <string>

namespace gdo::net {

// The authority of an https URL and of the Host header: the host alone for the default port 443,
// "host:port" otherwise.
inline std::string authority(const std::string& host, int port) {
    return port == 443 ? host : host + ":" + std::to_string(port);
}

}  // namespace gdo::net
