#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "common/bytes.hpp"
#include "support/file_content.hpp"
#include "support/noise.hpp"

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

}  // namespace gdo::test
