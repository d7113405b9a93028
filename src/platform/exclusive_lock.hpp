#pragma once

#include <filesystem>
#include <functional>

namespace gdo::platform {

// An advisory lock on a file or directory, shared with no other holder: held from construction
// to destruction, and given up by the system when the process ends, however it ends. Children
// the process starts do not inherit it.
class ExclusiveLock {
public:
    // Takes the lock on `path`. When another holder has it, calls `waiting` once and then waits
    // for it without a time-out. Throws std::system_error when `path` cannot be opened or locked.
    ExclusiveLock(const std::filesystem::path& path, const std::function<void()>& waiting);
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace gdo::platform
