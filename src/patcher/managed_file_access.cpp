// A managed file's place on the disk: its directories, its reading and writing, its hash. Kept
// apart from its transfers, so that the release tool links no network code.
#include <filesystem>
#include <utility>

#include "patcher/hash_ahead.hpp"
#include "patcher/log_line.hpp"
#include "patcher/managed_file.hpp"
#include "patcher/safe_name.hpp"
#include "platform/platform.hpp"

namespace gdo {
namespace {

namespace fs = std::filesystem;

}  // namespace

ManagedFile::ManagedFile(std::string name, std::optional<std::string> installBase,
                         std::optional<std::string> hash, std::optional<std::string> compHash,
                         std::optional<std::string> dl, std::function<void(int)> progressCallback,
                         DownloadOptions downloadOptions)
    : name_(std::move(name)),
      installBase_(std::move(installBase)),
      hash_(std::move(hash)),
      compHash_(std::move(compHash)),
      progressCallback_(std::move(progressCallback)),
      downloadOptions_(std::move(downloadOptions)) {
    dl_ = dl && !dl->empty() ? std::move(*dl) : name_;
    if (installBase_ && !installBase_->empty()) {
        requireSafeManifestName(name_);
        loc_ = platform::joinedPath(*installBase_, name_);
        ensureDirectoriesExist();
    }
}

void ManagedFile::ensureDirectoriesExist() const {
    if (loc_.empty()) return;
    KnownFolders* const known = downloadOptions_.knownFolders;
    const std::size_t lastSlash = name_.rfind('/');
    std::string folder =
        lastSlash == std::string::npos ? std::string() : name_.substr(0, lastSlash);
    if (known != nullptr && known->contains(folder)) return;
    // Most files of an install share folders that are there already: one look tells.
    std::error_code unknown;
    if (!fs::is_directory(fs::path(loc_).parent_path(), unknown)) makeDirectories();
    if (known != nullptr) known->add(std::move(folder));
}

void ManagedFile::makeDirectories() const {
    fs::path directory(*installBase_);
    std::size_t start = 0;
    for (std::size_t slash = name_.find('/'); slash != std::string::npos;
         slash = name_.find('/', start)) {
        directory /= name_.substr(start, slash - start);
        if (!fs::is_directory(directory)) fs::create_directories(directory);
        start = slash + 1;
    }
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
    return hashOfContents(file);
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

}  // namespace gdo
