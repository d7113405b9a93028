#include "support/dev_release_key.hpp"

#include <chrono>

#include "codec/sha256.hpp"
#include "patcher/release_signature.hpp"
#include "support/file_content.hpp"

namespace gdo::test {

std::optional<std::string> devReleaseKey() {
    const std::string_view file = GDO_DEV_RELEASE_KEY;
    if (file.empty()) return std::nullopt;
    return fileContent(file);
}

std::string signatureDocumentFor(std::string_view manifest, const std::string& privatePem,
                                 std::uint64_t release) {
    using namespace std::chrono;
    const SignedRelease signedRelease{sha256::hexDigest(asBytes(manifest)), release,
                                      floor<seconds>(system_clock::now()) + days(30)};
    return SignatureDocument::make(signedRelease, privatePem);
}

}  // namespace gdo::test
