#include "patcher/safe_name.hpp"

#include <cctype>
#include <string>

namespace gdo {
namespace {

bool hasDrivePrefix(std::string_view name) {
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) != 0 &&
           name[1] == ':';
}

std::string problemWith(std::string_view name) {
    if (name.empty()) return "it is empty";
    if (name.find('\0') != std::string_view::npos) return "it holds a NUL character";
    if (name.find('\\') != std::string_view::npos) return "it holds a backslash";
    if (name.front() == '/') return "it is absolute";
    if (hasDrivePrefix(name)) return "it starts with a drive prefix";
    std::size_t start = 0;
    while (true) {
        const std::size_t end = name.find('/', start);
        const std::string_view component = name.substr(start, end - start);
        if (component.empty()) return "it has an empty component";
        if (component == "." || component == "..")
            return "it has a \"" + std::string(component) + "\" component";
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
}

// The name as it can be shown: a NUL would cut the text short.
std::string printable(std::string_view name) {
    std::string shown;
    for (const char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return shown;
}

}  // namespace

void requireSafeManifestName(std::string_view name) {
    const std::string problem = problemWith(name);
    if (!problem.empty()) {
        throw UnsafeNameError("Refusing file name \"" + printable(name) + "\": " + problem);
    }
}

}  // namespace gdo
