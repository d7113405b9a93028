#include "patcher/leftover_sweep.hpp"

#include <algorithm>
#include <vector>

#include "platform/atomic_file.hpp"

namespace gdo {

void removeLeftoverTemporaries(const std::filesystem::path& installBase) {
    namespace fs = std::filesystem;
    // Folders of temporary files (a writer's staging folder) go once emptied, innermost first.
    std::vector<fs::path> folders;
    std::error_code error;
    fs::recursive_directory_iterator entry(installBase,
                                           fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        if (entry->is_symlink(ignored) ||
            !AtomicFileWriter::isTemporaryName(entry->path().filename().string())) {
            continue;
        }
        if (entry->is_regular_file(ignored)) {
            fs::remove(entry->path(), ignored);
        } else if (entry->is_directory(ignored)) {
            folders.push_back(entry->path());
        }
    }
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        std::error_code ignored;
        fs::remove(*folder, ignored);  // only when empty: what else is there stays
    }
}

LeftoverSweep::LeftoverSweep(const std::filesystem::path& installBase) {
    if (installBase.empty()) return;
    sweeping_ =
        std::async(std::launch::async, [installBase] { removeLeftoverTemporaries(installBase); });
}

LeftoverSweep::~LeftoverSweep() {
    if (sweeping_.valid()) sweeping_.wait();
}

void LeftoverSweep::finish() {
    if (sweeping_.valid()) sweeping_.get();
}

bool LeftoverSweep::mayTouch(std::string_view name) {
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        if (AtomicFileWriter::isTemporaryName(name.substr(start, slash - start))) return true;
        start = slash + 1;
    }
    return false;
}

}  // namespace gdo
