#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace gdo {

// What tells one state of a file from another without reading it: which file it is, its size,
// and the times its content and its record last changed.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// A file opened for reading its whole content. Opening a directory fails like opening a missing
// file, since a directory has no content to read.
class ReadableFile {
public:
    // Throws std::system_error when the file cannot be opened.
    explicit ReadableFile(const std::filesystem::path& path);
    // The file at `path`, or none when it cannot be opened: no exception, for the many files of
    // a fresh install that are not there yet.
    static std::optional<ReadableFile> openIfPossible(const std::filesystem::path& path);
    ~ReadableFile();
    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&&) = delete;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // Everything from the current position to the end. Throws std::system_error.
    std::vector<std::uint8_t> readAll();

    // The next bytes, as many as fit into `destination` and the file still has: none only at
    // the end. Throws std::system_error.
    std::size_t read(std::span<std::uint8_t> destination);

    // The file's size now. Throws std::system_error.
    std::uint64_t size() const;
    // The open file's stamp now. Throws std::system_error.
    FileStamp stamp() const;
    // The stamp the file had when it was opened, where opening looked it up anyway; otherwise
    // its stamp now (so ask before reading). Throws std::system_error.
    FileStamp stampWhenOpened() const;
    // The stamp of the file at `path`, links followed, in one look; none when there is none.
    static std::optional<FileStamp> stampAt(const std::filesystem::path& path);
    // Exactly `destination.size()` bytes from `offset`, wherever the position stands; the file
    // ending before them is a failure. Throws std::system_error.
    void readAt(std::uint64_t offset, std::span<std::uint8_t> destination) const;

private:
    ReadableFile(int fd, std::optional<FileStamp> stampWhenOpened)
        : fd_(fd), stampWhenOpened_(stampWhenOpened) {}
    // The file at `path` opened for reading, or -1 with `error` set; `stamp` is set where the
    // opening learnt it.
    static int openForReading(const std::filesystem::path& path, int& error,
                              std::optional<FileStamp>& stamp);

    int fd_ = -1;
    std::optional<FileStamp> stampWhenOpened_;
};

}  // namespace gdo
