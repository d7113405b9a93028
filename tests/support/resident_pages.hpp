#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace gdo::test {

// How many bytes of `mapped` this process has in memory now: its pages present in the page
// table, as the resident size counts them (from /proc/self/pagemap).
std::size_t residentBytes(std::span<const std::uint8_t> mapped);

// The size of one page.
std::size_t pageBytes();

}  // namespace gdo::test
