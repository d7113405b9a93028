#pragma once

#include <filesystem>
#include <string>

namespace gdo {

// A fresh name for a temporary file of `target`, in its directory: "." + at most 64 bytes of the
// target's name (cut where a character starts) + "." + 10 random characters + ".part", so that
// any name the file system takes can be written. The systems' writers share it.
std::string temporaryNameFor(const std::filesystem::path& target);

}  // namespace gdo
