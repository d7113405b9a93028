#include "published_content.hpp"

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

}  // namespace gdo::test
