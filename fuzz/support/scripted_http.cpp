// net::httpGetStream for fuzz targets: the replies come from ScriptedHttp, the
// body caps and the order of the handlers are those of the real transfer.
#include "support/scripted_http.hpp"

#include <algorithm>

#include "net/http_get.hpp"

namespace gdo::fuzz {
namespace {

struct Script {
    std::map<std::string, ScriptedReply> exact;
    std::map<std::string, ScriptedReply> prefixes;
    int requests = 0;
};

Script& script() {
    static Script instance;
    return instance;
}

ScriptedReply replyFor(const std::string& url) {
    const Script& s = script();
    if (const auto found = s.exact.find(url); found != s.exact.end()) return found->second;
    for (const auto& [prefix, reply] : s.prefixes) {
        if (url.starts_with(prefix)) return reply;
    }
    return {.status = 404};
}

}  // namespace

void ScriptedHttp::reset() {
    script() = {};
}

void ScriptedHttp::reply(const std::string& url, ScriptedReply reply) {
    script().exact[url] = std::move(reply);
}

void ScriptedHttp::replyUnder(const std::string& prefix, ScriptedReply reply) {
    script().prefixes[prefix] = std::move(reply);
}

int ScriptedHttp::requests() {
    return script().requests;
}

}  // namespace gdo::fuzz

namespace gdo::net {

void httpGetStream(const std::string& url, const TrustStore&, const GetOptions& options,
                   const StreamHandlers& handlers) {
    ++fuzz::script().requests;
    const fuzz::ScriptedReply reply = fuzz::replyFor(url);
    const std::string declared = reply.contentLength.value_or(std::to_string(reply.body.size()));
    if (handlers.onHeaders) handlers.onHeaders(reply.status, declared);
    // Pieces of uneven size, as a network delivers them.
    std::size_t at = 0;
    for (std::size_t piece = 1; at < reply.body.size(); piece = piece * 3 + 1) {
        const std::size_t length = std::min(piece, reply.body.size() - at);
        if (options.maxBodyBytes != 0 && at + length > options.maxBodyBytes) {
            throw NetError("reply body is larger than " + std::to_string(options.maxBodyBytes) +
                           " bytes");
        }
        if (handlers.onData) handlers.onData(ByteView(reply.body).subspan(at, length));
        at += length;
    }
}

}  // namespace gdo::net
