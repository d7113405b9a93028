#include "patcher/log_line.hpp"

#include <iostream>
#include <mutex>

namespace gdo {

void logLine(std::string_view line) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::cout << line << '\n' << std::flush;
}

}  // namespace gdo
