#pragma once

#include <filesystem>
#include <string>

namespace gdo::test {

// The bytes of `file`; empty when it does not exist or cannot be read.
std::string fileContent(const std::filesystem::path& file);

}  // namespace gdo::test
