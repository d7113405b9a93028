#include "patcher/leftover_sweep.hpp"

#include "platform/atomic_file.hpp"

namespace gdo {

void removeLeftoverTemporaries(const std::filesystem::path& installBase) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator entry(installBase,
                                           fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        if (entry->is_regular_file(ignored) && !entry->is_symlink(ignored) &&
            AtomicFileWriter::isTemporaryName(entry->path().filename().string())) {
            fs::remove(entry->path(), ignored);
        }
    }
}

}  // namespace gdo
