#pragma once

#include <cstddef>

namespace gdo {

// The patch run's peak resident size while it installs or patches a file, whatever the file's
// size, besides a patch it applies (held whole, within its own cap). It is made of:
// - a fresh file: the decoding ahead of the writer (48 MiB) and the compressed body while it is
//   held (8 MiB); spilled beyond that, only the stretch of it being decoded stays in memory;
// - a patch: bsdiff::MAX_APPLY_MEMORY (193 MiB) and the installed file's window (1 MiB);
// - the files fetched ahead of it and their copies being made (FetchAhead::MEMORY_BYTES,
//   220 MiB);
// - and the process itself: its libraries, TLS, threads.
inline constexpr std::size_t MAX_FILE_MEMORY = std::size_t{416} << 20;

}  // namespace gdo
