#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/readable_file.hpp"

namespace gdo {
namespace {

std::system_error systemError(int code, const std::string& what) {
    return {code, std::generic_category(), what};
}

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStamp stampOf(const struct stat& info) {
#ifdef __APPLE__
    const struct timespec& modified = info.st_mtimespec;
    const struct timespec& changed = info.st_ctimespec;
#else
    const struct timespec& modified = info.st_mtim;
    const struct timespec& changed = info.st_ctim;
#endif
    return {.device = static_cast<std::uint64_t>(info.st_dev),
            .file = static_cast<std::uint64_t>(info.st_ino),
            .size = static_cast<std::uint64_t>(info.st_size),
            .modifiedNanoseconds = nanoseconds(modified),
            .changedNanoseconds = nanoseconds(changed)};
}

}  // namespace

int ReadableFile::openForReading(const std::filesystem::path& path, int& error,
                                 std::optional<FileStamp>& stamp) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return -1;
    }
    stamp = stampOf(info);
    return fd;
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0) ::close(fd_);
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), stampWhenOpened_(other.stampWhenOpened_) {}

std::vector<std::uint8_t> ReadableFile::readAll() {
    // One byte more than the file's size, so that the end is seen without growing the buffer.
    struct stat info {};
    const std::size_t expected =
        ::fstat(fd_, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    std::vector<std::uint8_t> content(expected + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == content.size()) content.resize(content.size() * 2);
        const ssize_t got = ::read(fd_, content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw systemError(errno, "cannot read file");
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

std::size_t ReadableFile::read(std::span<std::uint8_t> destination) {
    std::size_t filled = 0;
    while (filled < destination.size()) {
        const ssize_t got = ::read(fd_, destination.data() + filled, destination.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw systemError(errno, "cannot read file");
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

FileStamp ReadableFile::stamp() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) throw systemError(errno, "cannot read file");
    return stampOf(info);
}

std::optional<FileStamp> ReadableFile::stampAt(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return stampOf(info);
}

std::uint64_t ReadableFile::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) throw systemError(errno, "cannot read file");
    return static_cast<std::uint64_t>(info.st_size);
}

void ReadableFile::readAt(std::uint64_t offset, std::span<std::uint8_t> destination) const {
    std::size_t filled = 0;
    while (filled < destination.size()) {
        const ssize_t got = ::pread(fd_, destination.data() + filled, destination.size() - filled,
                                    static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw systemError(errno, "cannot read file");
        if (got == 0) throw systemError(EIO, "file ended before the bytes read from it");
        filled += static_cast<std::size_t>(got);
    }
}

}  // namespace gdo
