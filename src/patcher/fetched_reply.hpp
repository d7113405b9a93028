#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/bytes.hpp"
#include "net/http_get.hpp"
#include "platform/atomic_file.hpp"
#include "platform/staging_folder.hpp"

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
// A whole reply of the published bytes may also be decoded ahead into the file's temporary copy,
// so that the cores, not the turn, do the decoding.
class FetchedReply {
public:
    // Takes the reply of `url` (a fresh file's compressed form) through `options`; never throws.
    static FetchedReply fetch(const std::string& url, const net::TrustStore& trust,
                              const net::GetOptions& options, std::size_t maxHeldBytes);

    const std::string& url() const { return url_; }
    // False when the body was larger than could be held: the turn makes its own transfer.
    bool usable() const { return usable_; }

    // Hands `handlers` what the transfer handed over, in its order, then rethrows its failure.
    // Not for a reply whose copy was made: its body is gone.
    void replay(const net::StreamHandlers& handlers) const;
    // The same with the sizes of the body's pieces alone, for a reply whose copy was made.
    void replaySizes(const std::function<void(long, const std::optional<std::string>&)>& onHeaders,
                     const std::function<void(std::size_t)>& onPiece) const;

    // Decodes the reply into a temporary copy of `place` (its folders made as the turn would
    // make them) when the reply is whole, its body hashes to `compHash` and what it decodes to,
    // at most MAX_COPY_BYTES, hashes to `hash`; the body is then let go. A long stream decodes
    // block by block on the cores with `decodeAheadBytes` for the blocks ahead of the one being
    // written, or a block at a time with none. Anything else leaves the whole work to the turn,
    // which then meets the failure and reports it as it would have: from the body kept, or, for a
    // body over MAX_KEPT_BYTES, from a transfer of its own. The copy's temporary file is made
    // through `staging`; `madeFolders` holds the folders found or made for earlier copies, so that
    // the files of one folder look for it once.
    using MadeFolders = std::unordered_set<std::filesystem::path::string_type>;
    void makeCopy(const std::filesystem::path& place, std::string_view compHash,
                  std::string_view hash, StagingFolder& staging, MadeFolders& madeFolders,
                  std::size_t decodeAheadBytes);
    // The body held for the turn to replay.
    std::size_t heldBytes() const { return body_.size(); }
    // Lets the body go: the turn makes its own transfer.
    void letGo() {
        usable_ = false;
        Bytes().swap(body_);
    }
    // The copy made ahead (written and checked, not yet in place), taken once.
    std::optional<AtomicFileWriter> takeCopy() { return std::exchange(copy_, std::nullopt); }

    // Files decoding to more are left to their turn, so that the copies waiting on the disk stay
    // small.
    static constexpr std::uint64_t MAX_COPY_BYTES = std::uint64_t{16} << 20;
    static constexpr std::size_t MAX_KEPT_BYTES = std::size_t{256} << 10;
    // What making one copy takes at most besides the body and its `decodeAheadBytes`: the
    // decoder's tables for the largest blocks.
    static constexpr std::size_t COPY_DECODING_BYTES = std::size_t{5} << 20;

private:
    std::string url_;
    bool usable_ = true;
    std::optional<long> status_;
    std::optional<std::string> contentLength_;
    Bytes body_;
    std::vector<std::size_t> pieces_;
    std::exception_ptr failure_;
    std::optional<AtomicFileWriter> copy_;
};

}  // namespace gdo
