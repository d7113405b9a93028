#include "published_content.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/sha1.hpp"

namespace gdo::test {

PublishedFile PublishedFile::of(Bytes plain) {
    PublishedFile file;
    file.compressed = bzip2::compress(plain, 9);
    file.hash = sha1::hexDigest(plain);
    file.compHash = sha1::hexDigest(file.compressed);
    file.plain = std::move(plain);
    return file;
}

PublishedPatch PublishedPatch::between(ByteView oldContent, ByteView newContent) {
    PublishedPatch patch;
    patch.plain = bsdiff::create(oldContent, newContent);
    patch.compressed = bzip2::compress(patch.plain, 9);
    return patch;
}

nlohmann::json PublishedPatch::descriptor(const std::string& filename) const {
    return {{"filename", filename},
            {"patchHash", sha1::hexDigest(plain)},
            {"compPatchHash", sha1::hexDigest(compressed)}};
}

Bytes noise(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, ByteView content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace gdo::test
