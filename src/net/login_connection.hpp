#pragma once

namespace gdo::net {

// The connection to the account server: opened by the state that sends a login request and
// read by the state that takes the reply.
class LoginConnection {
public:
    virtual ~LoginConnection() = default;
};

}  // namespace gdo::net
