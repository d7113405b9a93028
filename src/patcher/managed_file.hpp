#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.hpp"
#include "common/error.hpp"
#include "common/file_size_cap.hpp"
#include "net/http_get.hpp"
#include "net/trust.hpp"
#include "patcher/deferred_commits.hpp"
#include "patcher/known_folders.hpp"
#include "platform/atomic_file.hpp"
#include "platform/readable_file.hpp"

namespace gdo::bzip2 {
class ReadAheadReader;
}

namespace gdo {

// A failure of a managed file with one of its fixed texts.
class ManagedFileError : public Error {
public:
    using Error::Error;
};

// How a managed file reaches its mirrors.
struct DownloadOptions {
    net::TrustStore trust;  // the system store alone unless an extra CA is named
    // A download that receives nothing for this long (or cannot connect in this time) fails
    // its attempt, so that a dead mirror cannot hang the run.
    std::chrono::seconds stallTimeout{60};
    // A mirror that trickles slower than this, averaged over any `slowWindow`, fails its attempt
    // and gives way to the next.
    std::size_t minBytesPerSecond = 1024;
    std::chrono::seconds slowWindow{60};
    // Patches are read whole into memory; a reply larger than this fails the attempt.
    std::size_t maxPatchBytes = std::size_t{1} << 30;
    // A fresh file's compressed form streams to disk; it may be as large as the file it decodes
    // to, and a larger reply is a fault of the mirror that fails the attempt before it fills
    // the disk.
    std::size_t maxFreshBytes = MAX_FILE_SIZE;
    // A fresh file decoding to more than this fails the attempt as its decoding reaches it, so
    // that a small stream expanding without bound cannot fill the disk.
    std::uint64_t maxFileBytes = MAX_FILE_SIZE;
    // A fresh file's compressed body is held in memory up to this size, beyond it spilled to an
    // unnamed file beside its target.
    std::size_t freshInMemoryBytes = std::size_t{8} << 20;
    // The run's kept-alive connections and trust store; none: each request its own.
    std::shared_ptr<const net::SharedConnections> connections = nullptr;
    // Where a run gathers its fresh files to put them in place together; none: each at once.
    DeferredCommits* deferredCommits = nullptr;
    // The folders a run has found or made; none: each file looks for its folder.
    KnownFolders* knownFolders = nullptr;
};

// The options of a fresh file's transfer: mirrors may redirect (to https only); a connection or
// a reply that stalls or trickles fails the attempt, as does a body over the fresh size cap.
net::GetOptions freshTransferOptions(const DownloadOptions& options);

class FetchedReply;

// The outcome of `doPatch`: success, or failure with the reason.
struct PatchResult {
    bool succeeded = false;
    std::string reason;
};

// One file under patcher control: brings the installed file to its expected content from the
// mirrors (by a patch when one fits the installed content, else by a fresh download), or, on
// the release side, prepares the file's downloads and manifest entry.
class ManagedFile {
public:
    // What an update logs of a file found at its expected content.
    static constexpr const char* UP_TO_DATE_LINE = "File is up to date.";

    // Creates the directories of `name` under `installBase`. Throws UnsafeNameError for a name
    // that could reach outside the install base, std::filesystem::filesystem_error when a
    // directory cannot be created.
    explicit ManagedFile(std::string name, std::optional<std::string> installBase = {},
                         std::optional<std::string> hash = {},
                         std::optional<std::string> compHash = {},
                         std::optional<std::string> dl = {},
                         std::function<void(int)> progressCallback = {},
                         DownloadOptions downloadOptions = {});

    void ensureDirectoriesExist() const;

    // `urls` is the run's shared mirror list, normalised and shrunk in place; `patches` is the
    // manifest entry's patch map, or null; `installedHash` is the installed file's hash when the
    // caller has just taken it, which spares the up-to-date check its reading; `ahead` is the
    // fresh file's reply fetched ahead, used in place of the first mirror's transfer when it is
    // that mirror's. True when the file ends at its expected content, false when no mirror could
    // supply it.
    bool update(std::vector<std::string>& urls, const nlohmann::json* patches = nullptr,
                std::optional<std::string> installedHash = std::nullopt,
                FetchedReply* ahead = nullptr);
    // Whether the last update found no installed file.
    bool wasMissing() const { return wasMissing_; }

    // Tries each mirror once, dropping every one that fails; never fails itself. True when a
    // mirror supplied the file.
    bool obtainFresh(std::vector<std::string>& urls, FetchedReply* ahead = nullptr);
    // One attempt at the compressed fresh file at `url`, or its reply `ahead` when that is of
    // `url`; throws on any failure.
    void obtainFreshFrom(const std::string& url, FetchedReply* ahead = nullptr);

    // The descriptor for the installed content, if the map has a usable one.
    std::optional<nlohmann::json> getPatch(const nlohmann::json* patches) const;
    PatchResult doPatch(const nlohmann::json& patch, std::vector<std::string>& urls);
    // The plain patch from the first mirror that supplies it; failing mirrors are dropped.
    std::optional<Bytes> downloadPatch(const nlohmann::json& patch, std::vector<std::string>& urls);
    // One attempt at the patch under the mirror base `url`; throws on any failure.
    Bytes downloadPatchFrom(const nlohmann::json& patch, const std::string& url);

    Bytes getContents() const;
    // Read and hashed a piece at a time, so the file is never held whole.
    std::string currentHash() const;

    // The two modes of opening the file ("rb" and "wb"). A failure to open writes an empty line
    // and gives no handle. Writing replaces the file only once the writer is committed.
    std::optional<ReadableFile> getFileForReading() const;
    std::optional<AtomicFileWriter> getFileForWriting() const;

    // Release side: writes the compressed fresh file and one patch per distinct older content
    // in `oldFiles`, and returns the manifest entry. Ends the process with status 1 when the
    // file itself is missing.
    nlohmann::json diff(const std::vector<ManagedFile>& oldFiles = {}) const;

    const std::string& name() const { return name_; }
    const std::optional<std::string>& installBase() const { return installBase_; }
    const std::string& loc() const { return loc_; }
    const std::string& dl() const { return dl_; }

private:
    // Creates each missing directory of `name` under `installBase`, one level at a time.
    void makeDirectories() const;
    // The file's temporary copy, through getFileForWriting; a failure is a ManagedFileError.
    AtomicFileWriter openForWriting() const;
    // The file for reading, through getFileForReading; a failure is a ManagedFileError.
    ReadableFile openContents() const;
    // Writes what `plain` decodes to the file, which takes it only when its hash matches.
    void installDecoded(bzip2::ReadAheadReader& plain);
    // Puts a checked copy in the file's place, at once or with the run's next batch.
    void putInPlace(AtomicFileWriter copy);

    std::string name_;
    std::optional<std::string> installBase_;
    std::string loc_;
    std::optional<std::string> hash_;
    std::optional<std::string> compHash_;
    std::string dl_;
    std::function<void(int)> progressCallback_;
    DownloadOptions downloadOptions_;
    bool wasMissing_ = false;
};

}  // namespace gdo
