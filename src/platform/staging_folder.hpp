#pragma once

#include <filesystem>
#include <unordered_map>

#include "platform/atomic_file.hpp"

namespace gdo {

// A hidden folder of its own in an install's base, where one thread makes the temporary files of
// its writers. Threads that all made theirs beside their targets would queue at the lock of the
// folder they write into, which each file's creation and each rename there take; a folder per
// thread leaves that folder's lock to the renames. Made at its first use, it is removed with this
// object once empty. Its name has the form of a temporary file's, so that a folder left by a
// killed run goes with the next run's leftovers.
class StagingFolder {
public:
    // `installBase` empty: no folder, every writer's file is beside its target.
    explicit StagingFolder(std::filesystem::path installBase);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // A writer of `target` whose temporary file is in this folder when it can be (the folder
    // could be made, on the target's file system), beside the target otherwise.
    AtomicFileWriter writerFor(const std::filesystem::path& target);

private:
    // Whether this folder is on the file system of the folder `directory`, looked at once for
    // each folder of targets.
    bool sharesFileSystemWith(const std::filesystem::path& directory);

    std::filesystem::path installBase_;
    std::filesystem::path folder_;  // none until made, or when it cannot be
    bool tried_ = false;
    std::unordered_map<std::filesystem::path::string_type, bool> sharedWith_;  // by target folder
};

}  // namespace gdo
