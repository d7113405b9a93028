#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

namespace gdo::devserver {

// Appends every login request, byte for byte, to one file that only its owner may read,
// since the requests hold passwords and codes.
class LoginRecorder {
public:
    explicit LoginRecorder(std::filesystem::path file) : file_(std::move(file)) {}

    void append(std::string_view request);

private:
    std::mutex mutex_;
    std::filesystem::path file_;
};

}  // namespace gdo::devserver
