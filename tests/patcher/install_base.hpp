#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace gdo::test {

// The install base of a patch run, given through the environment as the program gets it.
class InstallBase {
public:
    InstallBase() { ::setenv("PATCHER_BASE", dir.path().c_str(), 1); }
    ~InstallBase() { ::unsetenv("PATCHER_BASE"); }
    InstallBase(const InstallBase&) = delete;
    InstallBase& operator=(const InstallBase&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return dir / name; }

private:
    TempDir dir;
};

}  // namespace gdo::test
