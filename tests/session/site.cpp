#include "session/site.hpp"

#include <openssl/sha.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include "codec/bzip2/bzip2.hpp"

namespace gdo::test {

std::string sha1Hex(const std::string& bytes) {
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    std::string hex;
    for (const unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

nlohmann::json Site::publish(const std::map<std::string, std::string>& files,
                             const std::string& mirrorDir) {
    nlohmann::json manifest = nlohmann::json::object();
    for (const auto& [name, content] : files) {
        const Bytes plain(content.begin(), content.end());
        const Bytes packed = bzip2::compress(plain);
        const std::string compressed(packed.begin(), packed.end());
        put(mirrorDir + "/" + name + ".bz2", compressed);
        manifest[name] = {{"hash", sha1Hex(content)},
                          {"compHash", sha1Hex(compressed)},
                          {"dl", name + ".bz2"},
                          {"patches", nlohmann::json::object()}};
    }
    return manifest;
}

}  // namespace gdo::test
