#pragma once

#include <string_view>

namespace gdo {

enum class VersionComparison { Newer, NotNewer, NoAnswer };

// Compares a published launcher version with the launcher's own, segment by segment at each
// full stop, the segments read as decimal whole numbers. Different segment counts give no
// answer. A segment is read only when its position is reached; one that is not a whole number
// throws WholeNumberError.
VersionComparison versionCmp(std::string_view published, std::string_view own);

}  // namespace gdo
