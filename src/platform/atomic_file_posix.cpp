#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "platform/atomic_file.hpp"
#include "platform/atomic_file_names.hpp"
#include "platform/file_ownership.hpp"
#include "platform/unnamed_file_share.hpp"

namespace gdo {
namespace {

constexpr int NAME_ATTEMPTS = 100;

std::system_error systemError(int code, const std::string& what) {
    return {code, std::generic_category(), what};
}

// Makes a rename durable; some file systems refuse to sync a directory, and the rename has
// happened either way, so a refusal here is not a failure of the write.
void syncDirectory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::filesystem::path directoryOf(const std::filesystem::path& target) {
    return target.parent_path().empty() ? "." : target.parent_path();
}

}  // namespace

bool AtomicFileWriter::onOneFileSystem(const std::filesystem::path& folder,
                                       const std::filesystem::path& other) {
    struct stat one {};
    struct stat two {};
    const std::filesystem::path& directory = other.empty() ? "." : other;
    return !folder.empty() && ::stat(folder.c_str(), &one) == 0 &&
           ::stat(directory.c_str(), &two) == 0 && one.st_dev == two.st_dev;
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target)
    : AtomicFileWriter(std::move(target), CheckedFolder{}) {}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, CheckedFolder temporaryFolder)
    : target_(std::move(target)) {
    struct stat old {};
    const bool replacing = ::stat(target_.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode))
        throw systemError(EISDIR, "cannot write " + target_.string());
    const std::filesystem::path* const folder = temporaryFolder.folder;
    if (replacing || folder == nullptr || !createUnnamedIn(*folder))
        createIn(folder == nullptr ? target_.parent_path() : *folder);
    // The replacement keeps the owner and the permissions of the file it replaces (an executable
    // stays one, and a player's install stays the player's when root updates it).
    if (replacing && S_ISREG(old.st_mode)) {
        platform::giveOwnership(fd_, {old.st_uid, old.st_gid, old.st_mode});
    }
}

void AtomicFileWriter::createIn(const std::filesystem::path& directory) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS && fd_ < 0; ++attempt) {
        temporary_ = directory / temporaryNameFor(target_);
        // 0666 less the umask, as for any newly created file.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) throw systemError(errno, "cannot create a file beside " + target_.string());
}

bool AtomicFileWriter::createUnnamedIn(const std::filesystem::path& folder) {
#ifdef O_TMPFILE
    UnnamedFileShare& share = UnnamedFileShare::ofProcess();
    if (!share.take()) return false;
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        unnamed_ = true;
        return true;
    }
    // A kernel that predates unnamed files takes the flag for a directory's.
    if (errno == EOPNOTSUPP || errno == EISDIR) share.refuse();
    share.giveBack();
#else
    (void)folder;
#endif
    return false;
}

void AtomicFileWriter::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) throw systemError(EBADF, "write after the file was finished: " + target_.string());
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) throw systemError(errno, "cannot write " + target_.string());
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void AtomicFileWriter::finishWriting() noexcept {
    if (fd_ < 0 || unnamed_) return;  // an unnamed file has no name to be opened by again
    if (::close(std::exchange(fd_, -1)) != 0) closeError_ = errno;
    written_ = true;
}

void AtomicFileWriter::reopenWritten() {
    written_ = false;
    const int code = closeError_;
    if (code == 0) fd_ = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        const int failure = code != 0 ? code : errno;
        ::unlink(temporary_.c_str());
        throw systemError(failure, "cannot write " + target_.string());
    }
}

void AtomicFileWriter::commit() {
    if (written_) reopenWritten();
    if (fd_ < 0) throw systemError(EBADF, "file already finished: " + target_.string());
    if (::fsync(fd_) != 0) throw systemError(errno, "cannot flush " + target_.string());
    if (unnamed_) {
        if (const int code = putInPlace(); code != 0) {
            throw systemError(code, "cannot replace " + target_.string());
        }
        syncDirectory(directoryOf(target_));
        return;
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary_.c_str());
        throw systemError(code, "cannot write " + target_.string());
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary_.c_str());
        throw systemError(code, "cannot replace " + target_.string());
    }
    syncDirectory(directoryOf(target_));
}

namespace {

// Flushes everything written to the file system of `directory`; false when that fails.
bool syncFileSystemOf(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    return synced;
}

// One directory of each file system the writers' targets are on.
std::map<dev_t, std::filesystem::path> fileSystemsOf(const std::vector<AtomicFileWriter*>& writers,
                                                     const auto& targetOf) {
    std::map<dev_t, std::filesystem::path> systems;
    std::unordered_set<std::string> looked;  // a batch's files share few folders
    for (AtomicFileWriter* writer : writers) {
        const std::filesystem::path directory = directoryOf(targetOf(*writer));
        if (!looked.insert(directory.native()).second) continue;
        struct stat status {};
        if (::stat(directory.c_str(), &status) == 0) systems.emplace(status.st_dev, directory);
    }
    return systems;
}

}  // namespace

std::vector<std::exception_ptr> AtomicFileWriter::commitTogether(
    std::vector<AtomicFileWriter>& writers) {
    std::vector<std::exception_ptr> failures(writers.size());
    std::vector<AtomicFileWriter*> closed;
    for (std::size_t i = 0; i < writers.size(); ++i) {
        AtomicFileWriter& writer = writers[i];
        if (writer.fd_ < 0 && !writer.written_) {
            failures[i] = std::make_exception_ptr(
                systemError(EBADF, "file already finished: " + writer.target_.string()));
            continue;
        }
        writer.finishWriting();
        writer.written_ = false;
        if (writer.closeError_ != 0) {
            failures[i] = std::make_exception_ptr(
                systemError(writer.closeError_, "cannot write " + writer.target_.string()));
            ::unlink(writer.temporary_.c_str());
            continue;
        }
        closed.push_back(&writer);
    }
    const auto targetOf = [](const AtomicFileWriter& writer) { return writer.target_; };
    const std::map<dev_t, std::filesystem::path> systems = fileSystemsOf(closed, targetOf);
    bool synced = true;
    for (const auto& [device, directory] : systems) synced = syncFileSystemOf(directory) && synced;
    for (std::size_t i = 0; i < writers.size(); ++i) {
        AtomicFileWriter& writer = writers[i];
        if (failures[i]) continue;
        if (!synced) {
            failures[i] = std::make_exception_ptr(
                systemError(EIO, "cannot flush " + writer.target_.string()));
        } else if (const int code = writer.putInPlace(); code != 0) {
            failures[i] = std::make_exception_ptr(
                systemError(code, "cannot replace " + writer.target_.string()));
        } else {
            continue;
        }
        writer.dropTemporary();
    }
    // As for a single file, a refusal to flush the renames is not a failure of the writes.
    for (const auto& [device, directory] : systems) syncFileSystemOf(directory);
    return failures;
}

int AtomicFileWriter::putInPlace() noexcept {
    if (!unnamed_) return std::rename(temporary_.c_str(), target_.c_str()) == 0 ? 0 : errno;
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    int code = 0;
    if (::linkat(AT_FDCWD, self, AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0) code = errno;
    if (code == EEXIST) {
        // A file made at the target meanwhile is replaced, as a rename would: the new file is
        // linked in under a temporary name beside it and renamed over it.
        const std::filesystem::path beside = directoryOf(target_) / temporaryNameFor(target_);
        code =
            ::linkat(AT_FDCWD, self, AT_FDCWD, beside.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        if (code == 0 && std::rename(beside.c_str(), target_.c_str()) != 0) {
            code = errno;
            ::unlink(beside.c_str());
        }
    }
    dropTemporary();
    return code;
}

void AtomicFileWriter::dropTemporary() noexcept {
    if (!unnamed_) {
        ::unlink(temporary_.c_str());
        return;
    }
    ::close(std::exchange(fd_, -1));
    unnamed_ = false;
    UnnamedFileShare::ofProcess().giveBack();
}

void AtomicFileWriter::discard() noexcept {
    if (fd_ < 0 && !written_) return;
    if (unnamed_) {
        dropTemporary();
        return;
    }
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    written_ = false;
    ::unlink(temporary_.c_str());
}

}  // namespace gdo
