#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace gdo::test {

// How the server ended a connection.
enum class Ending { CloseNotify, ClosedWithoutNotify, Reset, Silent };

struct Exchange {
    std::string received;  // every byte after the handshake
    Ending ending;
};

// Sends `request` byte for byte over TLS to 127.0.0.1:`port` (certificate chain and address
// checked against `caFile`) and reads until the server ends the connection or sends nothing
// for `silence`. Throws when the connection or handshake fails.
Exchange exchange(int port, const std::filesystem::path& caFile, std::string_view request,
                  std::chrono::milliseconds silence = std::chrono::milliseconds(3000));

// A reply split into its status line, headers (by lower-case name) and body.
struct SplitReply {
    std::string statusLine;
    std::map<std::string, std::string> headers;
    std::string body;

    std::optional<std::string> header(const std::string& lowerCaseName) const;
};
SplitReply split(const std::string& received);

// "GET target HTTP/1.1" with a Host header; "POST" with a form body and its length.
std::string getRequest(std::string_view target);
std::string postRequest(std::string_view target, std::string_view formBody);

}  // namespace gdo::test
