#include "patcher/install_lock.hpp"

#include <filesystem>

#include "patcher/log_line.hpp"

namespace gdo {

std::shared_ptr<InstallLock> InstallLock::take(const std::string& installBase) {
    return std::shared_ptr<InstallLock>(new InstallLock(installBase));
}

InstallLock::InstallLock(const std::string& installBase) {
    if (installBase.empty()) return;
    std::filesystem::create_directories(installBase);
    lock_.emplace(installBase, [&installBase] {
        logLine("Waiting for another run on " + installBase + " to finish...");
    });
}

}  // namespace gdo
