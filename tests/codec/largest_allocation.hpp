#pragma once

#include <cstddef>

namespace gdo::test {

// Linked into a test program, this replaces operator new to remember the largest single
// request since the last reset.
void resetLargestAllocation();
std::size_t largestAllocation();

}  // namespace gdo::test
