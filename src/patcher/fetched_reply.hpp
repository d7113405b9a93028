#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.hpp"
#include "net/http_get.hpp"

namespace gdo {

// The checks of a fresh file's reply that end its attempt: a status other than 2xx, and a missing
// or malformed Content-Length. Both throw ManagedFileError.
void requireSuccess(long status);
std::uint64_t declaredLength(const std::optional<std::string>& contentLength);

// A fresh file's reply taken ahead of its file's turn: what the transfer handed over (status and
// Content-Length, the body in the pieces it came in, the failure that ended it), replayed at the
// turn through the handlers the transfer would have had then, so that the turn's checks, progress
// and lines are those of a transfer made at the turn. The recording stops where those checks
// would end the attempt, and a reply too large to hold is marked unusable.
class FetchedReply {
public:
    // Takes the reply of `url` (a fresh file's compressed form) through `options`; never throws.
    static FetchedReply fetch(const std::string& url, const net::TrustStore& trust,
                              const net::GetOptions& options, std::size_t maxHeldBytes);

    const std::string& url() const { return url_; }
    // False when the body was larger than could be held: the turn makes its own transfer.
    bool usable() const { return usable_; }
    std::size_t heldBytes() const { return body_.size(); }

    // Hands `handlers` what the transfer handed over, in its order, then rethrows its failure.
    void replay(const net::StreamHandlers& handlers) const;

private:
    std::string url_;
    bool usable_ = true;
    std::optional<long> status_;
    std::optional<std::string> contentLength_;
    Bytes body_;
    std::vector<std::size_t> pieces_;
    std::exception_ptr failure_;
};

}  // namespace gdo
