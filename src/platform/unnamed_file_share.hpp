#pragma once

#include <atomic>
#include <cstddef>

namespace gdo {

// The process's share of open descriptors for unnamed temporary files (those a writer keeps open
// until it links them in as their targets): a quarter of the soft limit on open files, at most
// MAX_HELD. A writer that finds the share taken makes a named file, which it closes when its
// writing ends. None where the system cannot link an open file in by name (no /proc).
class UnnamedFileShare {
public:
    static constexpr std::size_t MAX_HELD = 8192;

    // The share of this process, set at its first use from the limit then in force.
    static UnnamedFileShare& ofProcess();

    // One descriptor of the share, when one is left and unnamed files have not been refused.
    bool take() noexcept;
    void giveBack() noexcept;
    // The file system refused an unnamed file: no more are tried in this run.
    void refuse() noexcept;

private:
    UnnamedFileShare();

    std::atomic<std::size_t> held_{0};
    std::size_t capacity_ = 0;
    std::atomic<bool> refused_{false};
};

}  // namespace gdo
