#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "common/bytes.hpp"

namespace gdo::test {

// A file's content as a release publishes it: plain and bzip2-compressed, with both hashes.
struct PublishedFile {
    Bytes plain;
    Bytes compressed;
    std::string hash;
    std::string compHash;

    static PublishedFile of(Bytes plain);
};

// A patch from one content to another as a release publishes it.
struct PublishedPatch {
    Bytes plain;
    Bytes compressed;

    static PublishedPatch between(ByteView oldContent, ByteView newContent);
    // Its descriptor for a patch file served at `filename`.
    nlohmann::json descriptor(const std::string& filename) const;
};

// Deterministic content that does not compress: `size` bytes from `seed`.
Bytes noise(std::size_t size, unsigned seed);

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, ByteView content);

}  // namespace gdo::test
