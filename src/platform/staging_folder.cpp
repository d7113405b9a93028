#include "platform/staging_folder.hpp"

#include <system_error>
#include <utility>

#include "platform/atomic_file_names.hpp"

namespace gdo {

StagingFolder::StagingFolder(std::filesystem::path installBase)
    : installBase_(std::move(installBase)) {}

StagingFolder::~StagingFolder() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove(folder_, ignored);  // only when empty
}

AtomicFileWriter StagingFolder::writerFor(const std::filesystem::path& target) {
    if (!tried_ && !installBase_.empty()) {
        tried_ = true;
        constexpr int NAME_ATTEMPTS = 10;
        for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
            const std::filesystem::path folder = installBase_ / temporaryNameFor("staging");
            std::error_code failure;
            if (std::filesystem::create_directory(folder, failure)) {
                folder_ = folder;
                break;
            }
            if (failure) break;  // not a name taken already: the base takes no folder
        }
    }
    const bool shared = !folder_.empty() && sharesFileSystemWith(target.parent_path());
    return {target, AtomicFileWriter::CheckedFolder{shared ? &folder_ : nullptr}};
}

bool StagingFolder::sharesFileSystemWith(const std::filesystem::path& directory) {
    const auto [known, added] = sharedWith_.try_emplace(directory.native(), false);
    if (added) known->second = AtomicFileWriter::onOneFileSystem(folder_, directory);
    return known->second;
}

}  // namespace gdo
