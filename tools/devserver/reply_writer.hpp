#pragma once

#include "fault.hpp"
#include "reply.hpp"
#include "tls_connection.hpp"

namespace gdo::devserver {

// `reply` shaped by the parts of `fault` that change the status, headers and body.
Reply shapedByFault(Reply reply, const Fault& fault);

// Sends `reply` and ends the connection, cut or left without a length as `fault` asks.
void sendReply(TlsConnection& connection, const Reply& reply, const Fault& fault);

}  // namespace gdo::devserver
