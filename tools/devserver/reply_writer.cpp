#include "reply_writer.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

namespace gdo::devserver {
namespace {

constexpr std::size_t PIECE_BYTES = 256 * 1024;
constexpr std::uint64_t CORRUPT_STRIDE = 64;
constexpr std::chrono::minutes STALL_LIMIT{10};

const std::map<int, std::string> REASONS = {
    {200, "OK"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {411, "Length Required"},
    {413, "Content Too Large"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
};

std::string reason(int status) {
    const auto known = REASONS.find(status);
    return known == REASONS.end() ? "Status" : known->second;
}

std::string head(const Reply& reply, const Fault& fault) {
    std::string text =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) text += name + ": " + value + "\r\n";
    if (fault.badContentLength) {
        text += "Content-Length: " + *fault.badContentLength + "\r\n";
    } else if (!fault.noContentLength) {
        text += "Content-Length: " + std::to_string(reply.bodySize()) + "\r\n";
    }
    return text + "Connection: close\r\n\r\n";
}

std::string piece(const Reply& reply, std::uint64_t offset, std::size_t length) {
    if (reply.file) return reply.file->read(offset, length);
    return reply.text.substr(static_cast<std::size_t>(offset), length);
}

void invertStrided(std::string& bytes, std::uint64_t offset) {
    const std::uint64_t first = (CORRUPT_STRIDE - offset % CORRUPT_STRIDE) % CORRUPT_STRIDE;
    for (std::uint64_t i = first; i < bytes.size(); i += CORRUPT_STRIDE) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(~bytes[static_cast<std::size_t>(i)]);
    }
}

}  // namespace

Reply shapedByFault(Reply reply, const Fault& fault) {
    if (fault.redirect) {
        reply = Reply::empty(fault.status.value_or(302));
        reply.headers.emplace_back("Location", *fault.redirect);
    } else if (fault.status && !fault.body) {
        reply = Reply::empty(*fault.status);
    } else if (fault.status) {
        reply.status = *fault.status;
    }
    if (fault.body) {
        reply.file.reset();
        reply.text = *fault.body;
    }
    return reply;
}

void sendReply(TlsConnection& connection, const Reply& reply, const Fault& fault) {
    if (!connection.writeAll(head(reply, fault))) return connection.reset();
    // A cut at or past the body's end leaves the reply whole.
    const std::uint64_t size = reply.bodySize();
    const std::optional<std::uint64_t> cut =
        fault.stallAfterBytes ? fault.stallAfterBytes : fault.resetAfterBytes;
    const bool cutShort = cut && *cut < size;
    const std::uint64_t end = cutShort ? *cut : size;
    for (std::uint64_t offset = 0; offset < end;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(PIECE_BYTES, end - offset));
        std::string bytes = piece(reply, offset, length);
        if (bytes.empty()) break;
        if (fault.corrupt) invertStrided(bytes, offset);
        if (!connection.writeAll(bytes)) return connection.reset();
        offset += bytes.size();
    }
    if (cutShort && fault.stallAfterBytes) return connection.waitForClientToLeave(STALL_LIMIT);
    if (cutShort) return connection.reset();
    connection.closeCleanly();
}

}  // namespace gdo::devserver
