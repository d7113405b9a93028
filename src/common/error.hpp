#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace gdo {

// The project's errors remember where they were raised, so that a crash report can show the
// calls that led to the failure rather than the place where it was caught.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);

    // Innermost first.
    const std::vector<void*>& calls() const noexcept { return calls_; }

private:
    std::vector<void*> calls_;
};

}  // namespace gdo
