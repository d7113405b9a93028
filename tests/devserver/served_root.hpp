#pragma once

#include <string_view>

#include "devserver/raw_tls_client.hpp"
#include "support/dev_server.hpp"

namespace gdo::test {

// A running gdo-devserver, spoken to byte for byte over TLS.
class ServedRoot : public DevServer {
public:
    Exchange send(std::string_view request) const { return exchange(port(), caFile(), request); }
    Exchange get(std::string_view target) const { return send(getRequest(target)); }
    Exchange postLogin(std::string_view formBody) const;
};

}  // namespace gdo::test
