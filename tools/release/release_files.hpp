#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace gdo::release {

// A release directory or file that cannot be used as given.
class ReleaseError : public Error {
public:
    using Error::Error;
};

// The managed files of a release directory: every regular file below it, named relative to it
// with "/" between levels, sorted. The generator's own outputs (".bz2" and ".patch.bin" files),
// temporary files left by an interrupted run and `exclude` (the manifest, when it lies inside)
// are left out. Throws
// ReleaseError for a name that cannot stand in a download URL as it is.
std::vector<std::string> listReleaseFiles(const std::filesystem::path& releaseDirectory,
                                          const std::filesystem::path& exclude);

// Throws ReleaseError naming every file of `names` that cannot be published because a file the
// generator writes beside it (its ".bz2", or a patch file when an old release has the file) would
// have a longer name than the file system takes.
void requirePublishableNames(const std::filesystem::path& releaseDirectory,
                             const std::vector<std::string>& names,
                             const std::vector<std::string>& oldDirectories);

// Throws ReleaseError unless `directory` is an existing directory.
void requireDirectory(const std::filesystem::path& directory, const std::string& role);

}  // namespace gdo::release
