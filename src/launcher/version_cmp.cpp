#include "launcher/version_cmp.hpp"

#include <vector>

#include "launcher/whole_number.hpp"

namespace gdo {
namespace {

std::vector<std::string_view> segments(std::string_view version) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto stop = version.find('.');
        parts.push_back(version.substr(0, stop));
        if (stop == std::string_view::npos) return parts;
        version.remove_prefix(stop + 1);
    }
}

}  // namespace

VersionComparison versionCmp(std::string_view published, std::string_view own) {
    const auto publishedParts = segments(published);
    const auto ownParts = segments(own);
    if (publishedParts.size() != ownParts.size()) return VersionComparison::NoAnswer;
    for (std::size_t i = 0; i < publishedParts.size(); ++i) {
        const auto order =
            WholeNumber::parse(publishedParts[i]) <=> WholeNumber::parse(ownParts[i]);
        if (order < 0) return VersionComparison::NotNewer;
        if (order > 0) return VersionComparison::Newer;
    }
    return VersionComparison::NotNewer;
}

}  // namespace gdo
