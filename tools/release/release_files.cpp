#include "release_files.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/atomic_file.hpp"
#include "platform/platform.hpp"

namespace gdo::release {
namespace {

namespace fs = std::filesystem;

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Download URLs are the mirror base followed by the name, unescaped: only characters that a URL
// path carries as themselves will do.
bool usableInUrl(std::string_view name) {
    constexpr std::string_view EXTRA = "-._~!$&'()*+,;=:@/";
    return std::all_of(name.begin(), name.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               EXTRA.find(c) != std::string_view::npos;
    });
}

// What the generator appends to a file's name for its outputs: ".bz2", and for a patch file
// "_" + 5 + "_to_" + 5 hash characters + ".patch.bin".
constexpr std::size_t COMPRESSED_ADDS = 4;
constexpr std::size_t PATCH_ADDS = 25;

}  // namespace

void requirePublishableNames(const fs::path& releaseDirectory,
                             const std::vector<std::string>& names,
                             const std::vector<std::string>& oldDirectories) {
    std::string refused;
    std::size_t count = 0;
    for (const std::string& name : names) {
        const fs::path file = releaseDirectory / name;
        const std::size_t length = file.filename().string().size();
        const std::size_t longest = platform::longestFileName(file.parent_path());
        const bool patched = std::any_of(
            oldDirectories.begin(), oldDirectories.end(),
            [&](const std::string& old) { return fs::is_regular_file(fs::path(old) / name); });
        const std::size_t needed = length + (patched ? PATCH_ADDS : COMPRESSED_ADDS);
        if (needed <= longest) continue;
        ++count;
        refused += "\n  " + name + ": its " + (patched ? "patch files" : "compressed file") +
                   " would need a name of " + std::to_string(needed) + " bytes, and the file " +
                   "system takes at most " + std::to_string(longest);
    }
    if (count > 0) {
        throw ReleaseError(
            "cannot publish " + std::to_string(count) + (count == 1 ? " file" : " files") +
            ", the names of what is written beside them would be too long:" + refused);
    }
}

void requireDirectory(const fs::path& directory, const std::string& role) {
    std::error_code error;
    if (!fs::is_directory(directory, error)) {
        throw ReleaseError(role + " " + directory.string() + " is not an existing directory");
    }
}

std::vector<std::string> listReleaseFiles(const fs::path& releaseDirectory,
                                          const fs::path& exclude) {
    std::error_code error;
    const fs::path excluded = fs::weakly_canonical(exclude, error);
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(releaseDirectory)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().lexically_relative(releaseDirectory).generic_string();
        if (endsWith(name, ".bz2") || endsWith(name, ".patch.bin")) continue;
        if (AtomicFileWriter::isTemporaryName(entry.path().filename().string())) continue;
        if (fs::weakly_canonical(entry.path(), error) == excluded) continue;
        if (!usableInUrl(name)) {
            throw ReleaseError("file name \"" + name +
                               "\" cannot stand in a download URL as it is");
        }
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace gdo::release
