#pragma once

#include "release_command_line.hpp"

namespace gdo::release {

// Prepares every file of the release for the mirrors against the older releases, in parallel,
// with one progress line per file, and writes the manifest document (name to entry, sorted,
// pretty-printed), and with --sign its signature document beside it. Throws ReleaseError for a
// missing directory, an unknown --only name, an unusable key or an output that cannot be written.
void run(const MakeManifest& command);

}  // namespace gdo::release
