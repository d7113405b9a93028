#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.hpp"
#include "support/file_content.hpp"

namespace gdo::test {

// Reproducible pseudo-random bytes.
Bytes randomBytes(std::size_t size, std::uint64_t seed);

// Text-like bytes over a small alphabet, with the repetitions real files have.
Bytes textLikeBytes(std::size_t size, std::uint64_t seed);

// `base` edited the way new releases differ from old ones: insertions, deletions, moved blocks
// and scattered small changes.
Bytes editedCopy(const Bytes& base, std::uint64_t seed);

// Runs a program (looked up on PATH) with arguments and returns its exit status; -1 when it
// could not be started or did not exit normally.
int runProgram(const std::vector<std::string>& arguments);

}  // namespace gdo::test
