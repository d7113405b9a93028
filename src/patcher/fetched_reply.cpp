#include "patcher/fetched_reply.hpp"

#include <charconv>

#include "codec/bzip2/bzip2.hpp"
#include "codec/sha1.hpp"
#include "patcher/fresh_decoding.hpp"
#include "patcher/hashed_replacement.hpp"
#include "patcher/managed_file.hpp"

namespace gdo {
namespace {

// Ends a recording where the turn's checks would end the attempt; the replay meets them there.
struct RecordingEnds {};

}  // namespace

void requireSuccess(long status) {
    if (status < 200 || status > 299) {
        throw ManagedFileError("Server replied with HTTP status " + std::to_string(status));
    }
}

std::uint64_t declaredLength(const std::optional<std::string>& contentLength) {
    if (!contentLength) throw ManagedFileError("Reply has no Content-Length header");
    const std::string& text = *contentLength;
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw ManagedFileError("Reply's Content-Length is not a whole number: \"" + text + "\"");
    }
    return length;
}

FetchedReply FetchedReply::fetch(const std::string& url, const net::TrustStore& trust,
                                 const net::GetOptions& options, std::size_t maxHeldBytes) {
    FetchedReply reply;
    reply.url_ = url;
    std::uint64_t declared = 0;
    try {
        net::httpGetStream(url, trust, options,
                           {.onHeaders =
                                [&](long status, const std::optional<std::string>& contentLength) {
                                    reply.status_ = status;
                                    reply.contentLength_ = contentLength;
                                    try {
                                        requireSuccess(status);
                                        declared = declaredLength(contentLength);
                                    } catch (const ManagedFileError&) {
                                        throw RecordingEnds{};
                                    }
                                    if (declared > maxHeldBytes) {
                                        reply.usable_ = false;
                                        throw RecordingEnds{};
                                    }
                                    // Grown piece by piece instead, a large body would be moved
                                    // again and again as it is received.
                                    reply.body_.reserve(static_cast<std::size_t>(declared));
                                },
                            .onData =
                                [&](ByteView piece) {
                                    reply.body_.insert(reply.body_.end(), piece.begin(),
                                                       piece.end());
                                    reply.pieces_.push_back(piece.size());
                                    if (reply.body_.size() > declared) throw RecordingEnds{};
                                }});
    } catch (const RecordingEnds&) {
    } catch (...) {
        reply.failure_ = std::current_exception();
    }
    return reply;
}

void FetchedReply::replay(const net::StreamHandlers& handlers) const {
    if (status_ && handlers.onHeaders) handlers.onHeaders(*status_, contentLength_);
    std::size_t at = 0;
    for (const std::size_t piece : pieces_) {
        if (handlers.onData) handlers.onData(ByteView(body_).subspan(at, piece));
        at += piece;
    }
    if (failure_) std::rethrow_exception(failure_);
}

void FetchedReply::replaySizes(
    const std::function<void(long, const std::optional<std::string>&)>& onHeaders,
    const std::function<void(std::size_t)>& onPiece) const {
    if (status_) onHeaders(*status_, contentLength_);
    for (const std::size_t piece : pieces_) onPiece(piece);
    if (failure_) std::rethrow_exception(failure_);
}

namespace {

// The copy of `place` that `compressed` decodes to, when it hashes to `hash`.
std::optional<AtomicFileWriter> decodedCopy(ByteView compressed, const std::filesystem::path& place,
                                            std::string_view hash, StagingFolder& staging,
                                            FetchedReply::MadeFolders& madeFolders,
                                            std::size_t decodeAheadBytes) {
    const std::filesystem::path folder = place.parent_path();
    if (!madeFolders.contains(folder.native())) {
        std::filesystem::create_directories(folder);
        madeFolders.insert(folder.native());
    }
    HashedReplacement replacement([&] { return staging.writerFor(place); });
    // A long stream given room for blocks ahead decodes block by block on the cores, as at its
    // turn; any doubt leaves it to the turn.
    std::optional<bzip2::ReadAheadReader> plain;
    if (compressed.size() < bzip2::SERIAL_STREAM_BYTES || decodeAheadBytes == 0) {
        plain.emplace(compressed, bzip2::SERIAL_DECODING);
    } else {
        plain.emplace(compressed, decodeAheadBytes);
    }
    if (!writeDecoded(*plain, replacement, FetchedReply::MAX_COPY_BYTES)) return std::nullopt;
    std::optional<AtomicFileWriter> copy = replacement.takeIfHashIs(hash);
    if (copy) copy->finishWriting();
    return copy;
}

}  // namespace

void FetchedReply::makeCopy(const std::filesystem::path& place, std::string_view compHash,
                            std::string_view hash, StagingFolder& staging, MadeFolders& madeFolders,
                            std::size_t decodeAheadBytes) {
    const bool whole = usable_ && !failure_ && status_ && [this] {
        try {
            requireSuccess(*status_);
            return declaredLength(contentLength_) == body_.size();
        } catch (const ManagedFileError&) {
            return false;
        }
    }();
    if (whole && sha1::hexDigest(body_) == compHash) {
        try {
            copy_ = decodedCopy(body_, place, hash, staging, madeFolders, decodeAheadBytes);
        } catch (const std::exception&) {
            copy_.reset();
        }
    }
    if (copy_ || body_.size() > MAX_KEPT_BYTES) {
        if (!copy_) usable_ = false;  // its turn makes the transfer again
        Bytes().swap(body_);
    }
}

}  // namespace gdo
