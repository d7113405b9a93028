#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "reply.hpp"

namespace gdo::devserver {

// The files under the served root, each looked up and opened afresh for every request.
class StaticFiles {
public:
    explicit StaticFiles(const std::filesystem::path& root);

    // The reply for a GET of `path` (as sent, without query): the file with its type, or 404
    // for anything absent, not a regular file, or outside the root.
    Reply get(const std::string& path) const;

private:
    std::optional<std::filesystem::path> resolve(const std::string& path) const;

    std::filesystem::path root_;
};

}  // namespace gdo::devserver
