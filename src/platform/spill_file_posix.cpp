#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/spill_file.hpp"

namespace gdo::platform {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

SpillFile::SpillFile(const std::filesystem::path& directory) {
#ifdef O_TMPFILE
    fd_ = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail("cannot make a spill file");
#endif
    // No unnamed files there: a name that goes again at once.
    std::string pattern = (directory / ".spill.XXXXXX").string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) fail("cannot make a spill file");
    ::unlink(pattern.c_str());
}

SpillFile::~SpillFile() {
    unmap();
    if (fd_ >= 0) ::close(fd_);
}

void SpillFile::write(std::span<const std::uint8_t> bytes) {
    unmap();
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("cannot write a spill file");
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        size_ += static_cast<std::size_t>(written);
    }
}

std::span<const std::uint8_t> SpillFile::mapped() {
    if (size_ == 0) return {};
    if (mapping_ == nullptr) {
        void* mapping = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (mapping == MAP_FAILED) fail("cannot map a spill file");
        // Read front to back by the decoder: pages behind it may go.
        ::madvise(mapping, size_, MADV_SEQUENTIAL);
        mapping_ = mapping;
        mappedSize_ = size_;
    }
    return {static_cast<const std::uint8_t*>(mapping_), mappedSize_};
}

void SpillFile::release(std::size_t begin, std::size_t end) {
    if (mapping_ == nullptr) return;
    static const auto pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    end = std::min(end, mappedSize_);
    // The last page is the mapping's own even where the file ends inside it.
    if (end < mappedSize_) end -= end % pageBytes;
    begin = (begin + pageBytes - 1) / pageBytes * pageBytes;
    if (begin >= end) return;
    // A private mapping nothing was written to: its pages come back from the file.
    ::madvise(static_cast<std::uint8_t*>(mapping_) + begin, end - begin, MADV_DONTNEED);
}

void SpillFile::unmap() {
    if (mapping_ == nullptr) return;
    ::munmap(mapping_, mappedSize_);
    mapping_ = nullptr;
}

}  // namespace gdo::platform
