#pragma once

#include <cstdint>
#include <filesystem>

namespace gdo {

// The number of the last signed release this install accepted, kept in the install base so
// that a content host cannot roll the install back to an older release.
class AcceptedRelease {
public:
    static constexpr const char* FILE_NAME = ".gdo-accepted-release";

    explicit AcceptedRelease(const std::filesystem::path& installBase)
        : file_(installBase / FILE_NAME) {}

    // 0 when no release was accepted yet. A record that does not hold a whole number counts as
    // none: it can only come from a hand that can rewrite the installed files anyway.
    std::uint64_t last() const;
    // Replaces the record atomically. Throws std::system_error.
    void record(std::uint64_t release) const;

private:
    std::filesystem::path file_;
};

}  // namespace gdo
