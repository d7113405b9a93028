#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/exclusive_lock.hpp"

namespace gdo {

// One install, one writer: whoever writes under an install base, or runs the game from it,
// holds the base's lock meanwhile. A second taker waits for it and says so, once, on standard
// output; it never fails for that reason.
class InstallLock {
public:
    // Takes the lock of `installBase`, making the directory first when it is missing. An empty
    // base names no location: nothing can be written there, and nothing is locked.
    static std::shared_ptr<InstallLock> take(const std::string& installBase);

private:
    explicit InstallLock(const std::string& installBase);

    std::optional<platform::ExclusiveLock> lock_;
};

}  // namespace gdo
