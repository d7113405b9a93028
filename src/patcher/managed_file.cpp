#include "patcher/managed_file.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/sha1.hpp"
#include "patcher/compressed_body.hpp"
#include "patcher/download_progress.hpp"
#include "patcher/fetched_reply.hpp"
#include "patcher/fresh_decoding.hpp"
#include "patcher/hash_ahead.hpp"
#include "patcher/hashed_replacement.hpp"
#include "patcher/log_line.hpp"
#include "patcher/old_file_content.hpp"
#include "patcher/safe_name.hpp"

namespace gdo {
namespace {

namespace fs = std::filesystem;

// A fresh file is decoded ahead of its writing by at most this much, enough for about ten
// blocks to decode at once.
constexpr std::size_t FRESH_DECODE_AHEAD_BYTES = std::size_t{48} << 20;

void removeFirst(std::vector<std::string>& urls, const std::string& base) {
    if (const auto found = std::find(urls.begin(), urls.end(), base); found != urls.end())
        urls.erase(found);
}

// The descriptor of the patch from the content with hash `installedHash`, if the map has one.
std::optional<nlohmann::json> patchFor(const std::string& installedHash,
                                       const nlohmann::json* patches) {
    if (patches == nullptr || !patches->is_object()) return std::nullopt;
    const auto found = patches->find(installedHash);
    if (found == patches->end()) return std::nullopt;
    return *found;
}

void logMirrorFailure(const std::string& base, const std::exception& failure) {
    logLine("Mirror " + base + " failed integrity checks, removing... " + failure.what());
}

}  // namespace

net::GetOptions freshTransferOptions(const DownloadOptions& options) {
    net::GetOptions transfer = {.connectTimeout = options.stallTimeout,
                                .stallTimeout = options.stallTimeout,
                                .followRedirects = true,
                                .minBytesPerSecond = options.minBytesPerSecond,
                                .slowWindow = options.slowWindow,
                                .shared = options.connections.get()};
    transfer.maxBodyBytes = options.maxFreshBytes;
    return transfer;
}

bool ManagedFile::update(std::vector<std::string>& urls, const nlohmann::json* patches,
                         std::optional<std::string> installedHash, FetchedReply* ahead) {
    if (loc_.empty())
        throw ManagedFileError("Cannot update a ManagedFile that has no filesystem location");
    if (!hash_ || hash_->empty())
        throw ManagedFileError("Cannot update a ManagedFile that doesn't know its hash");
    for (std::string& base : urls) {
        if (!base.empty() && base.back() != '/') base += '/';
    }
    // A hash just taken is of a file that is there.
    std::error_code unknown;
    wasMissing_ = !installedHash && !fs::exists(loc_, unknown) && !unknown;
    if (wasMissing_) {
        logLine("File did not exist, downloading fresh...");
        return obtainFresh(urls, ahead);
    }
    const std::string installedNow = installedHash ? std::move(*installedHash) : currentHash();
    if (installedNow == *hash_) {
        logLine(UP_TO_DATE_LINE);
        return true;
    }
    const std::optional<nlohmann::json> patch = patchFor(installedNow, patches);
    if (!patch || patch->empty()) {
        logLine("No patch found! Downloading fresh...");
        return obtainFresh(urls);
    }
    logLine("Patch located! Patching...");
    if (doPatch(*patch, urls).succeeded) {
        logLine("Patched file.");
        return true;
    }
    logLine("Patching failed! Downloading fresh...");
    return obtainFresh(urls);
}

bool ManagedFile::obtainFresh(std::vector<std::string>& urls, FetchedReply* ahead) {
    const std::vector<std::string> bases = urls;
    for (const std::string& base : bases) {
        try {
            obtainFreshFrom(base + dl_, std::exchange(ahead, nullptr));
            return true;
        } catch (const std::exception& failure) {
            logMirrorFailure(base, failure);
            removeFirst(urls, base);
        }
    }
    return false;
}

void ManagedFile::obtainFreshFrom(const std::string& url, FetchedReply* ahead) {
    const bool replayed = ahead != nullptr && ahead->usable() && ahead->url() == url;
    // A copy made ahead has passed every check below: its reply is replayed for the length check
    // and the progress alone.
    std::optional<AtomicFileWriter> madeAhead = replayed ? ahead->takeCopy() : std::nullopt;
    std::optional<DownloadProgress> progress;
    std::uint64_t declared = 0;
    std::uint64_t downloaded = 0;
    const auto onHeaders = [&](long status, const std::optional<std::string>& contentLength) {
        requireSuccess(status);
        declared = declaredLength(contentLength);
        progress.emplace(declared, progressCallback_);
    };
    const auto count = [&](std::size_t size) {
        // A body framed otherwise (chunked) could go on past what was declared.
        downloaded += size;
        if (downloaded > declared) {
            throw ManagedFileError("Reply is longer than its Content-Length of " +
                                   std::to_string(declared) + " bytes");
        }
    };
    if (madeAhead) {
        ahead->replaySizes(onHeaders, [&](std::size_t size) {
            count(size);
            progress->received(size);
        });
        progress->finished();
        putInPlace(std::move(*madeAhead));
        return;
    }
    CompressedBody body(fs::path(loc_).parent_path(), downloadOptions_.freshInMemoryBytes);
    sha1::Hasher compressedHash;
    const net::StreamHandlers handlers{
        .onHeaders =
            [&](long status, const std::optional<std::string>& contentLength) {
                onHeaders(status, contentLength);
                body.expect(declared);
            },
        .onData =
            [&](ByteView piece) {
                count(piece.size());
                compressedHash.update(piece);
                body.append(piece);
                progress->received(piece.size());
            }};
    if (replayed) {
        ahead->replay(handlers);
    } else {
        net::httpGetStream(url, downloadOptions_.trust, freshTransferOptions(downloadOptions_),
                           handlers);
    }
    progress->finished();

    // Nothing is decoded before the compressed bytes are known to be the published ones: a
    // mirror's stream could otherwise expand without bound.
    if (compressedHash.hexDigest() != compHash_.value_or("")) {
        throw ManagedFileError(
            "Downloaded and compressed fresh file did not match compHash! This is not good!");
    }
    const ByteView compressed = body.bytes();
    if (compressed.size() < bzip2::SERIAL_STREAM_BYTES) {
        bzip2::ReadAheadReader plain(compressed, bzip2::SERIAL_DECODING, &body);
        installDecoded(plain);
        return;
    }
    try {
        bzip2::ReadAheadReader plain(compressed, FRESH_DECODE_AHEAD_BYTES, 0, &body);
        installDecoded(plain);
    } catch (const bzip2::UnconfirmedBytesError&) {
        // A block failed after its bytes were written; the temporary copy went with them.
        bzip2::ReadAheadReader plain(compressed, bzip2::SERIAL_DECODING, &body);
        installDecoded(plain);
    }
}

// The plain bytes go to the new file's temporary copy as they are decoded, so the whole plain
// content is never held in memory; the copy takes the file's place only once its hash matched.
void ManagedFile::installDecoded(bzip2::ReadAheadReader& plain) {
    HashedReplacement replacement([this] { return openForWriting(); });
    if (!writeDecoded(plain, replacement, downloadOptions_.maxFileBytes)) {
        throw ManagedFileError("Decompressed fresh file is larger than " +
                               std::to_string(downloadOptions_.maxFileBytes) + " bytes");
    }
    std::optional<AtomicFileWriter> copy = replacement.takeIfHashIs(hash_.value_or(""));
    if (!copy) {
        throw ManagedFileError(
            "Downloaded and decompressed fresh file did not match hash! This is not good!");
    }
    putInPlace(std::move(*copy));
}

// No line says a fresh file is done, so its placing may wait for the run's next batch.
void ManagedFile::putInPlace(AtomicFileWriter copy) {
    if (downloadOptions_.deferredCommits != nullptr) {
        downloadOptions_.deferredCommits->add(std::move(copy));
    } else {
        copy.commit();
    }
}

std::optional<nlohmann::json> ManagedFile::getPatch(const nlohmann::json* patches) const {
    return patchFor(currentHash(), patches);
}

PatchResult ManagedFile::doPatch(const nlohmann::json& patch, std::vector<std::string>& urls) {
    std::optional<Bytes> patchBytes = downloadPatch(patch, urls);
    if (!patchBytes || patchBytes->empty()) return {false, "Error in procuring patch"};
    // The patched content goes to the file's temporary copy as it is made.
    HashedReplacement replacement([this] { return openForWriting(); });
    try {
        OldFileContent installed(openContents());
        bsdiff::apply(installed, *patchBytes, replacement);
    } catch (const bsdiff::PatchMismatchError& misfit) {
        // A sound patch made from other content than the installed one: the same failure as a
        // patch whose result has the wrong hash, not the end of the run.
        return {false, misfit.what()};
    }
    patchBytes.reset();
    std::optional<AtomicFileWriter> copy = replacement.takeIfHashIs(hash_.value_or(""));
    if (!copy) {
        return {false,
                "In-memory patch did not have correct hash after patching! Patching failed!"};
    }
    // Checked, the copy may wait for the run's next batch as a fresh file does: two syncs of the
    // file system for the lot rather than two per patch, and the file old or new at any kill.
    putInPlace(std::move(*copy));
    return {true, {}};
}

std::optional<Bytes> ManagedFile::downloadPatch(const nlohmann::json& patch,
                                                std::vector<std::string>& urls) {
    const std::vector<std::string> bases = urls;
    for (const std::string& base : bases) {
        try {
            return downloadPatchFrom(patch, base);
        } catch (const std::exception& failure) {
            logMirrorFailure(base, failure);
            removeFirst(urls, base);
        }
    }
    return std::nullopt;
}

Bytes ManagedFile::downloadPatchFrom(const nlohmann::json& patch, const std::string& url) {
    if (!patch.is_object() || !patch.contains("filename") || !patch.contains("patchHash") ||
        !patch.contains("compPatchHash")) {
        throw ManagedFileError(
            "Patch descriptor is not fully qualified; it has missing parameters");
    }
    net::GetOptions options = freshTransferOptions(downloadOptions_);
    options.maxBodyBytes = downloadOptions_.maxPatchBytes;
    net::Response reply =
        net::httpGet(url + patch["filename"].get<std::string>(), downloadOptions_.trust, options);
    requireSuccess(reply.status);
    if (patch["compPatchHash"] != sha1::hexDigest(reply.body)) {
        throw ManagedFileError("Hash of downloaded and compressed patch was invalid!");
    }
    Bytes plain = bzip2::decompress(reply.body);
    if (patch["patchHash"] != sha1::hexDigest(plain)) {
        throw ManagedFileError("Hash of downloaded and decompressed patch was invalid!");
    }
    return plain;
}

}  // namespace gdo
