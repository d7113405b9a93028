// What the systems' readers share: opening, with or without an exception.
#include "platform/readable_file.hpp"

#include <system_error>

namespace gdo {

ReadableFile::ReadableFile(const std::filesystem::path& path) {
    int error = 0;
    fd_ = openForReading(path, error, stampWhenOpened_);
    if (fd_ < 0)
        throw std::system_error(error, std::generic_category(), "cannot open " + path.string());
}

std::optional<ReadableFile> ReadableFile::openIfPossible(const std::filesystem::path& path) {
    int error = 0;
    std::optional<FileStamp> stamp;
    const int fd = openForReading(path, error, stamp);
    if (fd < 0) return std::nullopt;
    return ReadableFile(fd, stamp);
}

FileStamp ReadableFile::stampWhenOpened() const {
    return stampWhenOpened_ ? *stampWhenOpened_ : stamp();
}

}  // namespace gdo
