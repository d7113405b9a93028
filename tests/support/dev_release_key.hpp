#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gdo::test {

// The private half of the release key that this build made and built in, or none when the
// build checks no releases.
std::optional<std::string> devReleaseKey();

// The signature document that vouches for `manifest` as release `release` by `privatePem`,
// expiring in 30 days.
std::string signatureDocumentFor(std::string_view manifest, const std::string& privatePem,
                                 std::uint64_t release = 1);

}  // namespace gdo::test
