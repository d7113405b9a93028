// The whole reply in memory, for documents: whichever transfer the program is built with.
#include "net/http_get.hpp"

namespace gdo::net {

Response httpGet(const std::string& url, const TrustStore& trust, const GetOptions& options) {
    Response response;
    httpGetStream(
        url, trust, options,
        {.onHeaders = [&](long status,
                          const std::optional<std::string>&) { response.status = status; },
         .onData =
             [&](ByteView piece) {
                 response.body.insert(response.body.end(), piece.begin(), piece.end());
             }});
    return response;
}

}  // namespace gdo::net
