#include "patcher/log_line.hpp"

#include <iostream>
#include <mutex>

namespace gdo {
namespace {

std::mutex& outputMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void logLine(std::string_view line) {
    const std::lock_guard lock(outputMutex());
    std::cout << line << '\n' << std::flush;
}

void logLines(std::string_view first, std::string_view second) {
    const std::lock_guard lock(outputMutex());
    std::cout << first << '\n' << second << '\n' << std::flush;
}

}  // namespace gdo
