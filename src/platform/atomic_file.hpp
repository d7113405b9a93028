#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace gdo {

// Replaces a file as a whole: the bytes go to a new file in the same directory (or in a folder
// of the same file system), which is flushed to disk and then renamed over the target. Until
// `commit` the target keeps its old content; a failure or a kill at any point leaves either the
// old file or the complete new one. The new file keeps the owner, the group and the permission
// bits of the one it replaces. An uncommitted temporary file is removed when the writer is
// destroyed. One left by a kill stays behind under a hidden name of bounded length, beginning
// with "." and the start of the target's name, until the next patch run of the install removes
// it (removeLeftoverTemporaries).
class AtomicFileWriter {
public:
    // Throws std::system_error when the temporary file cannot be created.
    explicit AtomicFileWriter(std::filesystem::path target);
    // A folder found on the target's file system (onOneFileSystem), as StagingFolder finds one
    // once for each folder of targets; none: the file is made beside its target.
    struct CheckedFolder {
        const std::filesystem::path* folder = nullptr;
    };
    // The same, with the temporary file made in `temporaryFolder`, so that writers on many
    // threads do not all create their files in the target's folder: each creation and each
    // rename there takes that folder's lock. The rename into place is as atomic from there. A
    // target that does not exist yet gets an unnamed file in that folder where the system has
    // them (Linux) and the process's share of descriptors allows (UnnamedFileShare): no name is
    // made for it or removed, a kill leaves nothing behind, and the commit links it in as the
    // target. It keeps its descriptor until its commit.
    AtomicFileWriter(std::filesystem::path target, CheckedFolder temporaryFolder);
    ~AtomicFileWriter();
    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    // Drops this writer's own temporary file first.
    AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Throws std::system_error.
    void write(std::span<const std::uint8_t> bytes);
    // Ends the writing: a named temporary file is closed, so that many files written and waiting
    // to be committed hold no open descriptors beyond the unnamed files' bounded share. A failure
    // to close is the commit's failure.
    void finishWriting() noexcept;
    // Flushes the new content and puts it in the target's place. Throws std::system_error.
    void commit();

    // Puts the files of several writers in their targets' places at once, for two syncs of their
    // file systems rather than two per file: the new contents are flushed, then each is renamed
    // over its target, then the renames are flushed. A kill at any point leaves each target with
    // its old content or its complete new one. Gives each writer's failure, if any (its target
    // then stays as it was), in the writers' order; the writers are finished either way.
    static std::vector<std::exception_ptr> commitTogether(std::vector<AtomicFileWriter>& writers);

    // Whether the folder `folder` (none: no) is on the file system of the folder `other`.
    static bool onOneFileSystem(const std::filesystem::path& folder,
                                const std::filesystem::path& other);

    // Whether `fileName` has the form of a writer's temporary file, as one left by a kill.
    static bool isTemporaryName(std::string_view fileName);

private:
    // Creates the temporary file in `directory`, under a fresh temporary name of the target.
    void createIn(const std::filesystem::path& directory);
    // Creates an unnamed file in `folder` when the system and the share allow one.
    bool createUnnamedIn(const std::filesystem::path& folder);
    // Renames the named file, or links the unnamed one, over the target; 0 or the error. An
    // unnamed file is closed either way.
    int putInPlace() noexcept;
    // Removes the named file, or closes the unnamed one.
    void dropTemporary() noexcept;
    void discard() noexcept;
    // Opens the temporary file again after finishWriting, for its flush; throws the failure to
    // close it, if there was one, as the failure to write it.
    void reopenWritten();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool written_ = false;  // closed by finishWriting, not yet committed or discarded
    bool unnamed_ = false;  // an unnamed file, open on fd_ until its commit
    int closeError_ = 0;    // the error of that closing, if any
};

}  // namespace gdo
