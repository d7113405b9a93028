#include "support/resident_pages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace gdo::test {

std::size_t pageBytes() {
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t residentBytes(std::span<const std::uint8_t> mapped) {
    if (mapped.empty()) return 0;
    const std::size_t page = pageBytes();
    const auto first = reinterpret_cast<std::uintptr_t>(mapped.data()) / page;
    const auto last = (reinterpret_cast<std::uintptr_t>(mapped.data()) + mapped.size() - 1) / page;
    // One entry of 64 bits per page, the top one set where the page is present.
    std::vector<std::uint64_t> entries(last - first + 1);
    const std::size_t wanted = entries.size() * sizeof(std::uint64_t);
    const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    const ssize_t got = pagemap < 0 ? -1
                                    : ::pread(pagemap, entries.data(), wanted,
                                              static_cast<off_t>(first * sizeof(std::uint64_t)));
    if (pagemap >= 0) ::close(pagemap);
    if (got != static_cast<ssize_t>(wanted))
        throw std::runtime_error("cannot read /proc/self/pagemap");
    std::size_t present = 0;
    for (const std::uint64_t entry : entries) present += entry >> 63U;
    return present * page;
}

}  // namespace gdo::test
