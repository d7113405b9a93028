#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace gdo::platform {

// A file without a name, for bytes too many to hold in memory: written once, front to back,
// then read back through a read-only mapping, whose pages the reader lets go of as it moves on,
// so that reading it through holds only a stretch of it in memory. It lives in a directory of the
// caller's choosing (on the file system that will hold what is made from it, so that space runs out
// there as it would anyway), and nothing is left behind when it is closed or the process is killed.
class SpillFile {
public:
    // Throws std::system_error when no such file can be made in `directory`.
    explicit SpillFile(const std::filesystem::path& directory);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Appends `bytes`. Throws std::system_error (a full disk, for one).
    void write(std::span<const std::uint8_t> bytes);

    // Everything written, mapped read-only; valid while this lives and nothing more is written.
    // Throws std::system_error.
    std::span<const std::uint8_t> mapped();

    // The mapped bytes [begin, end) leave memory, the pages wholly inside them: they read the
    // same afterwards, from the file again. Called from any thread while the mapping stands.
    void release(std::size_t begin, std::size_t end);

private:
    void unmap();

    int fd_ = -1;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;
    std::size_t mappedSize_ = 0;
};

}  // namespace gdo::platform
