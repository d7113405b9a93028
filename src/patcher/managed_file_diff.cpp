#include <cstdlib>
#include <filesystem>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/sha1.hpp"
#include "common/bytes.hpp"
#include "patcher/log_line.hpp"
#include "patcher/managed_file.hpp"
#include "platform/atomic_file.hpp"

// The release side of a managed file: its compressed fresh file, its patches, its manifest entry.
namespace gdo {
namespace {

namespace fs = std::filesystem;

constexpr int COMPRESSION_LEVEL = 9;
constexpr std::size_t HASH_TAG_LENGTH = 5;

std::string directoryPart(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

std::string lastComponent(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

void writeWholeFile(const fs::path& path, ByteView bytes) {
    AtomicFileWriter file(path);
    file.write(bytes);
    file.commit();
}

std::string joinedWithDirectory(const std::string& directory, const std::string& fileName) {
    return directory.empty() ? fileName : directory + "/" + fileName;
}

std::string patchFileName(const std::string& name, const std::string& oldTag,
                          const std::string& newTag) {
    return lastComponent(name) + "_" + oldTag + "_to_" + newTag + ".patch.bin";
}

// Patch file names tell old contents apart by the start of their hash: five characters. Two old
// contents whose hashes share those five would overwrite each other's patch, so the later one
// takes as many more characters as make its patch file name unique among this file's patches.
std::string uniqueOldHashTag(const std::string& name, const std::string& oldHash,
                             const std::string& newTag, const nlohmann::json& patches) {
    const std::string directory = directoryPart(name);
    const auto taken = [&](const std::string& oldTag) {
        const std::string filename =
            joinedWithDirectory(directory, patchFileName(name, oldTag, newTag));
        for (const auto& descriptor : patches) {
            if (descriptor.value("filename", "") == filename) return true;
        }
        return false;
    };
    std::size_t length = HASH_TAG_LENGTH;
    while (length < oldHash.size() && taken(oldHash.substr(0, length))) ++length;
    return oldHash.substr(0, length);
}

}  // namespace

nlohmann::json ManagedFile::diff(const std::vector<ManagedFile>& oldFiles) const {
    std::error_code unknown;
    if (loc_.empty() || !fs::exists(loc_, unknown)) {
        logLine(
            "Current version of file " + name_ +
            " does not exist, aborting! You should've told me this file isn't managed any more :(");
        // Other threads of a release tool may still be working: end without running destructors.
        std::_Exit(1);
    }
    const std::string newHash = currentHash();
    const std::string newTag = newHash.substr(0, HASH_TAG_LENGTH);
    const Bytes compressed = bzip2::compress(getContents(), COMPRESSION_LEVEL);
    writeWholeFile(loc_ + ".bz2", compressed);
    nlohmann::json entry = {{"hash", newHash},
                            {"dl", name_ + ".bz2"},
                            {"compHash", sha1::hexDigest(compressed)},
                            {"patches", nlohmann::json::object()}};
    nlohmann::json& patches = entry["patches"];
    const std::string directory = directoryPart(name_);
    for (const ManagedFile& oldFile : oldFiles) {
        if (!oldFile.getFileForReading()) continue;
        const std::string oldHash = oldFile.currentHash();
        if (oldHash == newHash || patches.contains(oldHash)) continue;
        const std::string oldTag = uniqueOldHashTag(name_, oldHash, newTag, patches);
        const std::string patchName = patchFileName(name_, oldTag, newTag);
        logLine("Diffing file " + name_ + ": " + oldFile.installBase().value_or("") + "/" + oldTag +
                " -> " + newTag);
        const Bytes patch = bsdiff::create(oldFile.getContents(), getContents());
        const Bytes compressedPatch = bzip2::compress(patch, COMPRESSION_LEVEL);
        writeWholeFile(fs::path(*installBase_) / directory / patchName, compressedPatch);
        patches[oldHash] = {{"filename", joinedWithDirectory(directory, patchName)},
                            {"patchHash", sha1::hexDigest(patch)},
                            {"compPatchHash", sha1::hexDigest(compressedPatch)}};
    }
    return entry;
}

}  // namespace gdo
