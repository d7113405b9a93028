#include "patcher/managed_file.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <utility>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/sha1.hpp"
#include "patcher/download_progress.hpp"
#include "patcher/hashed_replacement.hpp"
#include "patcher/log_line.hpp"
#include "patcher/safe_name.hpp"

namespace gdo {
namespace {

namespace fs = std::filesystem;

// The buffer of a fresh download is sized from its declared length, within reason: the length
// comes from the mirror.
constexpr std::uint64_t MAX_RESERVE = std::uint64_t{1} << 30;
// A fresh file is decoded ahead of its writing by at most this much, enough for about ten
// blocks to decode at once, and written in pieces of this size.
constexpr std::size_t FRESH_DECODE_AHEAD_BYTES = std::size_t{48} << 20;
constexpr std::size_t FRESH_WRITE_CHUNK_BYTES = std::size_t{1} << 20;
// An installed file is hashed in pieces of this size, small enough to stay in the cache.
constexpr std::size_t HASHED_PIECE_BYTES = std::size_t{256} << 10;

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

void removeFirst(std::vector<std::string>& urls, const std::string& base) {
    if (const auto found = std::find(urls.begin(), urls.end(), base); found != urls.end())
        urls.erase(found);
}

void logMirrorFailure(const std::string& base, const std::exception& failure) {
    logLine("Mirror " + base + " failed integrity checks, removing... " + failure.what());
}

}  // namespace

ManagedFile::ManagedFile(std::string name, std::optional<std::string> installBase,
                         std::optional<std::string> hash, std::optional<std::string> compHash,
                         std::optional<std::string> dl, std::function<void(int)> progressCallback,
                         DownloadOptions downloadOptions)
    : name_(std::move(name)), installBase_(std::move(installBase)) {
    if (installBase_ && !installBase_->empty()) {
        requireSafeManifestName(name_);
        loc_ = (fs::path(*installBase_) / name_).string();
        ensureDirectoriesExist();
    }
    progressCallback_ = std::move(progressCallback);
    hash_ = std::move(hash);
    compHash_ = std::move(compHash);
    dl_ = dl && !dl->empty() ? std::move(*dl) : name_;
    downloadOptions_ = std::move(downloadOptions);
}

void ManagedFile::ensureDirectoriesExist() const {
    if (loc_.empty()) return;
    fs::path directory(*installBase_);
    std::size_t start = 0;
    for (std::size_t slash = name_.find('/'); slash != std::string::npos;
         slash = name_.find('/', start)) {
        directory /= name_.substr(start, slash - start);
        if (!fs::is_directory(directory)) fs::create_directories(directory);
        start = slash + 1;
    }
}

bool ManagedFile::update(std::vector<std::string>& urls, const nlohmann::json* patches) {
    if (loc_.empty())
        throw ManagedFileError("Cannot update a ManagedFile that has no filesystem location");
    if (!hash_ || hash_->empty())
        throw ManagedFileError("Cannot update a ManagedFile that doesn't know its hash");
    for (std::string& base : urls) {
        if (!base.empty() && base.back() != '/') base += '/';
    }
    std::error_code unknown;
    if (!fs::exists(loc_, unknown) && !unknown) {
        logLine("File did not exist, downloading fresh...");
        return obtainFresh(urls);
    }
    if (currentHash() == *hash_) {
        logLine("File is up to date.");
        return true;
    }
    const std::optional<nlohmann::json> patch = getPatch(patches);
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

bool ManagedFile::obtainFresh(std::vector<std::string>& urls) {
    const std::vector<std::string> bases = urls;
    for (const std::string& base : bases) {
        try {
            obtainFreshFrom(base + dl_);
            return true;
        } catch (const std::exception& failure) {
            logMirrorFailure(base, failure);
            removeFirst(urls, base);
        }
    }
    return false;
}

void ManagedFile::obtainFreshFrom(const std::string& url) {
    Bytes body;
    sha1::Hasher compressedHash;
    std::optional<DownloadProgress> progress;
    net::GetOptions options = transferOptions();
    options.maxBodyBytes = downloadOptions_.maxFreshBytes;
    net::httpGetStream(
        url, downloadOptions_.trust, options,
        {.onHeaders =
             [&](long status, const std::optional<std::string>& contentLength) {
                 requireSuccess(status);
                 const std::uint64_t declared = declaredLength(contentLength);
                 body.reserve(static_cast<std::size_t>(std::min(declared, MAX_RESERVE)));
                 progress.emplace(declared, progressCallback_);
             },
         .onData =
             [&](ByteView piece) {
                 compressedHash.update(piece);
                 body.insert(body.end(), piece.begin(), piece.end());
                 progress->received(piece.size());
             }});
    progress->finished();

    // Nothing is decoded before the compressed bytes are known to be the published ones: a
    // mirror's stream could otherwise expand without bound.
    if (compressedHash.hexDigest() != compHash_.value_or("")) {
        throw ManagedFileError(
            "Downloaded and compressed fresh file did not match compHash! This is not good!");
    }
    try {
        bzip2::ReadAheadReader plain(body, FRESH_DECODE_AHEAD_BYTES);
        installDecoded(plain);
    } catch (const bzip2::UnconfirmedBytesError&) {
        // A block failed after its bytes were written; the temporary copy went with them.
        bzip2::ReadAheadReader plain(body, bzip2::SERIAL_DECODING);
        installDecoded(plain);
    }
}

// The plain bytes go to the new file's temporary copy as they are decoded, so the whole plain
// content is never held in memory; the copy takes the file's place only once its hash matched.
void ManagedFile::installDecoded(bzip2::ReadAheadReader& plain) {
    HashedReplacement replacement([this] { return openForWriting(); });
    Bytes chunk(FRESH_WRITE_CHUNK_BYTES);
    while (const std::size_t got = plain.read(chunk)) replacement.write({chunk.data(), got});
    if (!replacement.commitIfHashIs(hash_.value_or(""))) {
        throw ManagedFileError(
            "Downloaded and decompressed fresh file did not match hash! This is not good!");
    }
}

std::optional<nlohmann::json> ManagedFile::getPatch(const nlohmann::json* patches) const {
    const std::string hash = currentHash();
    if (patches == nullptr || !patches->is_object()) return std::nullopt;
    const auto found = patches->find(hash);
    if (found == patches->end()) return std::nullopt;
    return *found;
}

PatchResult ManagedFile::doPatch(const nlohmann::json& patch, std::vector<std::string>& urls) {
    std::optional<Bytes> patchBytes = downloadPatch(patch, urls);
    if (!patchBytes || patchBytes->empty()) return {false, "Error in procuring patch"};
    // The patched content goes to the file's temporary copy as it is made.
    HashedReplacement replacement([this] { return openForWriting(); });
    try {
        bsdiff::apply(getContents(), *patchBytes, replacement);
    } catch (const bsdiff::PatchMismatchError& misfit) {
        // A sound patch made from other content than the installed one: the same failure as a
        // patch whose result has the wrong hash, not the end of the run.
        return {false, misfit.what()};
    }
    patchBytes.reset();
    if (!replacement.commitIfHashIs(hash_.value_or(""))) {
        return {false,
                "In-memory patch did not have correct hash after patching! Patching failed!"};
    }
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
    net::GetOptions options = transferOptions();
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

ReadableFile ManagedFile::openContents() const {
    if (loc_.empty()) {
        throw ManagedFileError(
            "Cannot read contents of a ManagedFile that has no filesystem location");
    }
    std::optional<ReadableFile> file = getFileForReading();
    if (!file) throw ManagedFileError("Cannot open " + loc_ + " for reading");
    return std::move(*file);
}

Bytes ManagedFile::getContents() const {
    return openContents().readAll();
}

// Read and hashed a piece at a time, so the file is never held whole.
std::string ManagedFile::currentHash() const {
    ReadableFile file = openContents();
    sha1::Hasher hasher;
    const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(HASHED_PIECE_BYTES);
    while (const std::size_t got = file.read({piece.get(), HASHED_PIECE_BYTES})) {
        hasher.update(ByteView(piece.get(), got));
    }
    return hasher.hexDigest();
}

std::optional<ReadableFile> ManagedFile::getFileForReading() const {
    try {
        if (!loc_.empty()) return ReadableFile(loc_);
    } catch (const std::system_error&) {
    }
    logLine("");
    return std::nullopt;
}

std::optional<AtomicFileWriter> ManagedFile::getFileForWriting() const {
    try {
        if (!loc_.empty()) return AtomicFileWriter(loc_);
    } catch (const std::system_error&) {
    }
    logLine("");
    return std::nullopt;
}

AtomicFileWriter ManagedFile::openForWriting() const {
    std::optional<AtomicFileWriter> file = getFileForWriting();
    if (!file) throw ManagedFileError("Cannot open " + loc_ + " for writing");
    return std::move(*file);
}

net::GetOptions ManagedFile::transferOptions() const {
    // Mirrors may redirect (to https only); a connection or a reply that stalls fails the attempt.
    return {.connectTimeout = downloadOptions_.stallTimeout,
            .stallTimeout = downloadOptions_.stallTimeout,
            .followRedirects = true};
}

}  // namespace gdo
