#include "launcher/version_cmp.hpp"

#include <gtest/gtest.h>

#include "launcher/whole_number.hpp"

namespace gdo {
namespace {

TEST(VersionCmp, Table) {
    using enum VersionComparison;
    struct Case {
        const char* published;
        const char* own;
        VersionComparison expected;
    };
    const std::vector<Case> cases = {
        {"1.2.6", "1.2.6", NotNewer},
        {"1.2.10", "1.2.6", Newer},
        {"1.2.5", "1.2.6", NotNewer},
        {"1.3", "1.2.6", NoAnswer},
        {"1.2.6.0", "1.2.6", NoAnswer},
        {"01.2.7", "1.2.6", Newer},
        {"1.02.006", "1.2.6", NotNewer},
        {"2.0.x", "1.2.6", Newer},       // the third segment is never read
        {"0.9.x", "1.2.6", NotNewer},    // nor here
        {" 1 .+2. 7 ", "1.2.6", Newer},  // white space and signs around the numbers
        {"1.2.-7", "1.2.6", NotNewer},
        {"-0.0.0", "0.0.0", NotNewer},
        {"0.0.0", "1.2.6", NotNewer},
        {"1.2.99999999999999999999999", "1.2.6", Newer},
        {"1.2.6", "1.2.99999999999999999999999", NotNewer},
        {"10", "9", Newer},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(versionCmp(c.published, c.own), c.expected) << c.published << " vs " << c.own;
    }
}

TEST(VersionCmp, SegmentThatIsNoNumberFailsWhenReached) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"1.2.x", "1.2.6"},
        {"1..6", "1.2.6"},
        {"1.2.6", "1.2.b"},
        {"1.2.1_0", "1.2.6"},
        {"1.2.0x7", "1.2.6"},
        {"1.2.+-7", "1.2.6"},
        {"", "1"},
        {"1.2.6 beta", "1.2.6"},
        {"1.2.\xD9\xA7", "1.2.6"},  // a non-ASCII digit
    };
    for (const auto& [published, own] : cases) {
        EXPECT_THROW(versionCmp(published, own), WholeNumberError) << published << " vs " << own;
    }
}

}  // namespace
}  // namespace gdo
