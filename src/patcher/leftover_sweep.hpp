#pragma once

#include <filesystem>

namespace gdo {

// Removes every temporary file of an atomic replacement under `installBase`, at any depth. Only
// the holder of the base's InstallLock may call it, before it writes anything itself: every
// such file is then a leftover of a run that was killed. A folder named as a temporary file (a
// staging folder) goes too once that leaves it empty. Symbolic links are neither followed nor
// removed; what cannot be read or removed stays.
void removeLeftoverTemporaries(const std::filesystem::path& installBase);

}  // namespace gdo
