#pragma once

#include <cstdint>

namespace gdo {

// The largest file the patcher installs or patches: a fresh file's decoded size and a patch's
// declared new size. Game archives of several gigabytes are common; a stream that claims or
// decodes to more is a fault of its source, which would otherwise fill the disk.
inline constexpr std::uint64_t MAX_FILE_SIZE = std::uint64_t{64} << 30;

}  // namespace gdo
