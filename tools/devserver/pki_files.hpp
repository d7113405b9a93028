#pragma once

#include <filesystem>

namespace gdo::devserver {

// Makes sure `dir` holds server.pem and server.key, making a CA and a certificate for
// 127.0.0.1 and localhost with make-pki.sh when either is missing. Throws when that fails.
void ensurePki(const std::filesystem::path& dir);

}  // namespace gdo::devserver
