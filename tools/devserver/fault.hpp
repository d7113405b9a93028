#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace gdo::devserver {

// How one reply misbehaves, as a test asked in faults.json.
struct Fault {
    std::uint64_t delayMs = 0;
    bool closeWithoutStatus = false;
    std::optional<std::string> malformedStatus;
    std::optional<int> status;
    std::optional<std::string> redirect;
    std::optional<std::string> body;
    bool corrupt = false;
    bool noContentLength = false;
    std::optional<std::string> badContentLength;
    std::optional<std::uint64_t> stallAfterBytes;
    std::optional<std::uint64_t> resetAfterBytes;
};

// faults.json cannot be used as written; the server says why rather than guess.
class FaultFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fault that `root`/faults.json sets for `path` (as sent, without query): the entry for the
// exact path, else the longest entry ending in "/" that begins it. None when the file is absent
// or names no fault for the path.
std::optional<Fault> faultFor(const std::filesystem::path& root, const std::string& path);

}  // namespace gdo::devserver
