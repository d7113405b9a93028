#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <string>
#include <system_error>
#include <utility>

#include "platform/atomic_file.hpp"
#include "platform/atomic_file_names.hpp"

namespace gdo {
namespace {

constexpr int NAME_ATTEMPTS = 100;

std::system_error systemError(int code, const std::string& what) {
    return {code, std::generic_category(), what};
}

std::system_error windowsError(const std::string& what) {
    return {static_cast<int>(::GetLastError()), std::system_category(), what};
}

// The volume that `path` is on ("C:\\", or a folder a volume is mounted at), or none.
std::wstring volumeOf(const std::filesystem::path& path) {
    std::error_code unknown;
    const std::filesystem::path whole = std::filesystem::absolute(path, unknown);
    std::wstring volume(MAX_PATH + 1, L'\0');
    if (unknown || ::GetVolumePathNameW(whole.c_str(), volume.data(),
                                        static_cast<DWORD>(volume.size())) == 0) {
        return {};
    }
    volume.resize(std::wcslen(volume.c_str()));
    return volume;
}

}  // namespace

bool AtomicFileWriter::onOneFileSystem(const std::filesystem::path& folder,
                                       const std::filesystem::path& other) {
    if (folder.empty()) return false;
    const std::wstring volume = volumeOf(folder);
    return !volume.empty() && volume == volumeOf(other.empty() ? "." : other);
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target)
    : AtomicFileWriter(std::move(target), CheckedFolder{}) {}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, CheckedFolder temporaryFolder)
    : target_(std::move(target)) {
    std::error_code unknown;
    if (std::filesystem::is_directory(target_, unknown)) {
        throw systemError(EISDIR, "cannot write " + target_.string());
    }
    createIn(temporaryFolder.folder == nullptr ? target_.parent_path() : *temporaryFolder.folder);
}

void AtomicFileWriter::createIn(const std::filesystem::path& directory) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS && fd_ < 0; ++attempt) {
        temporary_ = directory / temporaryNameFor(target_);
        fd_ =
            ::_wopen(temporary_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) throw systemError(errno, "cannot create a file beside " + target_.string());
}

void AtomicFileWriter::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) throw systemError(EBADF, "write after the file was finished: " + target_.string());
    while (!bytes.empty()) {
        const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int written = ::_write(fd_, bytes.data(), piece);
        if (written < 0) throw systemError(errno, "cannot write " + target_.string());
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void AtomicFileWriter::finishWriting() noexcept {
    if (fd_ < 0) return;
    if (::_close(std::exchange(fd_, -1)) != 0) closeError_ = errno;
    written_ = true;
}

void AtomicFileWriter::reopenWritten() {
    written_ = false;
    const int code = closeError_;
    // Flushing needs a handle that may write.
    if (code == 0) fd_ = ::_wopen(temporary_.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd_ < 0) {
        const int failure = code != 0 ? code : errno;
        ::_wunlink(temporary_.c_str());
        throw systemError(failure, "cannot write " + target_.string());
    }
}

void AtomicFileWriter::commit() {
    if (written_) reopenWritten();
    if (fd_ < 0) throw systemError(EBADF, "file already finished: " + target_.string());
    if (::_commit(fd_) != 0) throw systemError(errno, "cannot flush " + target_.string());
    if (::_close(std::exchange(fd_, -1)) != 0) {
        const int code = errno;
        ::_wunlink(temporary_.c_str());
        throw systemError(code, "cannot write " + target_.string());
    }
    // An existing file is replaced with ReplaceFileW, which keeps its attributes and access
    // rights; a new one takes its place by a rename written through to disk.
    const bool replaced =
        std::filesystem::exists(target_)
            ? ::ReplaceFileW(target_.c_str(), temporary_.c_str(), nullptr,
                             REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
            : ::MoveFileExW(temporary_.c_str(), target_.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!replaced) {
        const std::system_error failure = windowsError("cannot replace " + target_.string());
        ::_wunlink(temporary_.c_str());
        throw failure;
    }
}

// Windows has no sync of a whole file system for an unprivileged process: each file is flushed and
// put in place on its own, which keeps every file old or new all the same.
std::vector<std::exception_ptr> AtomicFileWriter::commitTogether(
    std::vector<AtomicFileWriter>& writers) {
    std::vector<std::exception_ptr> failures(writers.size());
    for (std::size_t i = 0; i < writers.size(); ++i) {
        try {
            writers[i].commit();
        } catch (...) {
            failures[i] = std::current_exception();
        }
    }
    return failures;
}

void AtomicFileWriter::discard() noexcept {
    if (fd_ < 0 && !written_) return;
    if (fd_ >= 0) ::_close(std::exchange(fd_, -1));
    written_ = false;
    ::_wunlink(temporary_.c_str());
}

}  // namespace gdo
