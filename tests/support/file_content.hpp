#pragma once

#include <filesystem>
#include <string>

#include "common/bytes.hpp"

namespace gdo::test {

// The bytes of `file`; throws when it cannot be read.
Bytes readFile(const std::filesystem::path& file);
std::string readText(const std::filesystem::path& file);

// The bytes of `file`; empty when it does not exist or cannot be read.
std::string fileContent(const std::filesystem::path& file);

// Replaces `file` with `content`, making the folders above it; throws when it cannot.
void writeFile(const std::filesystem::path& file, ByteView content);

}  // namespace gdo::test
