// The whole reply in memory, for documents: whichever transfer the program is built with.
#include <charconv>
#include <system_error>

#include "net/http_get.hpp"

namespace gdo::net {

Response httpGet(const std::string& url, const TrustStore& trust, const GetOptions& options) {
    Response response;
    httpGetStream(
        url, trust, options,
        {.onHeaders =
             [&](long status, const std::optional<std::string>& contentLength) {
                 response.status = status;
                 // Room for the declared body at once, as far as the cap allows: a manifest of
                 // megabytes would otherwise be copied over and over as it grows.
                 std::size_t declared = 0;
                 if (contentLength && options.maxBodyBytes != 0 &&
                     std::from_chars(contentLength->data(),
                                     contentLength->data() + contentLength->size(), declared)
                             .ec == std::errc() &&
                     declared <= options.maxBodyBytes) {
                     response.body.reserve(declared);
                 }
             },
         .onData =
             [&](ByteView piece) {
                 response.body.insert(response.body.end(), piece.begin(), piece.end());
             }});
    return response;
}

}  // namespace gdo::net
