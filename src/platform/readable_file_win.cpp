#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/readable_file.hpp"

namespace gdo {
namespace {

// One read call takes at most this much: the C runtime counts in 32 bits.
constexpr std::size_t LARGEST_READ = std::size_t{1} << 30;

std::system_error systemError(int code, const std::string& what) {
    return {code, std::generic_category(), what};
}

}  // namespace

int ReadableFile::openForReading(const std::filesystem::path& path, int& error,
                                 std::optional<FileStamp>& /*stamp: asked for when needed*/) {
    std::error_code unknown;
    if (std::filesystem::is_directory(path, unknown)) {
        error = EISDIR;
        return -1;
    }
    const int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) error = errno;
    return fd;
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0) ::_close(fd_);
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), stampWhenOpened_(other.stampWhenOpened_) {}

std::vector<std::uint8_t> ReadableFile::readAll() {
    std::vector<std::uint8_t> content;
    std::vector<std::uint8_t> piece(1 << 20);
    while (const std::size_t got = read(piece))
        content.insert(content.end(), piece.begin(),
                       piece.begin() + static_cast<std::ptrdiff_t>(got));
    return content;
}

std::size_t ReadableFile::read(std::span<std::uint8_t> destination) {
    std::size_t filled = 0;
    while (filled < destination.size()) {
        const auto want =
            static_cast<unsigned>(std::min(destination.size() - filled, LARGEST_READ));
        const int got = ::_read(fd_, destination.data() + filled, want);
        if (got < 0) throw systemError(errno, "cannot read file");
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

namespace {

std::int64_t ticks(const FILETIME& time) {  // in 100 ns
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

std::optional<FileStamp> stampOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file, &info) == 0) return std::nullopt;
    const auto wide = [](DWORD high, DWORD low) {
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    return FileStamp{.device = info.dwVolumeSerialNumber,
                     .file = wide(info.nFileIndexHigh, info.nFileIndexLow),
                     .size = wide(info.nFileSizeHigh, info.nFileSizeLow),
                     .modifiedNanoseconds = ticks(info.ftLastWriteTime) * 100,
                     .changedNanoseconds = ticks(info.ftCreationTime) * 100};
}

}  // namespace

FileStamp ReadableFile::stamp() const {
    const std::optional<FileStamp> stamp = stampOf(reinterpret_cast<HANDLE>(::_get_osfhandle(fd_)));
    if (!stamp)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "cannot read file");
    return *stamp;
}

std::optional<FileStamp> ReadableFile::stampAt(const std::filesystem::path& path) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<FileStamp> stamp = stampOf(file);
    ::CloseHandle(file);
    return stamp;
}

std::uint64_t ReadableFile::size() const {
    struct _stat64 info {};
    if (::_fstat64(fd_, &info) != 0) throw systemError(errno, "cannot read file");
    return static_cast<std::uint64_t>(info.st_size);
}

void ReadableFile::readAt(std::uint64_t offset, std::span<std::uint8_t> destination) const {
    // A read at an offset moves a synchronous handle's position: it is put back afterwards.
    const HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    const __int64 position = ::_lseeki64(fd_, 0, SEEK_CUR);
    std::size_t filled = 0;
    while (filled < destination.size()) {
        OVERLAPPED at{};
        const std::uint64_t where = offset + filled;
        at.Offset = static_cast<DWORD>(where);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min(destination.size() - filled, LARGEST_READ));
        if (!::ReadFile(file, destination.data() + filled, want, &got, &at) &&
            ::GetLastError() != ERROR_HANDLE_EOF) {
            ::_lseeki64(fd_, position, SEEK_SET);
            throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                    "cannot read file");
        }
        if (got == 0) {
            ::_lseeki64(fd_, position, SEEK_SET);
            throw systemError(EIO, "file ended before the bytes read from it");
        }
        filled += got;
    }
    ::_lseeki64(fd_, position, SEEK_SET);
}

}  // namespace gdo
