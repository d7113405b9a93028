#include "patcher/safe_name.hpp"

#include <cctype>
#include <string>

namespace gdo {
namespace {

bool hasDrivePrefix(std::string_view name) {
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) != 0 &&
           name[1] == ':';
}

// C0 controls, DEL, and the C1 controls as UTF-8 writes them (0xC2 0x80 to 0xC2 0x9F).
std::size_t controlCharacterLength(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return 1;
    if (byte == 0xC2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

bool holdsControlCharacter(std::string_view name) {
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (controlCharacterLength(name, at) != 0) return true;
    }
    return false;
}

std::string problemWith(std::string_view name) {
    if (name.empty()) return "it is empty";
    if (name.find('\0') != std::string_view::npos) return "it holds a NUL character";
    if (holdsControlCharacter(name)) return "it holds a control character";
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

}  // namespace

std::string printableName(std::string_view name) {
    static constexpr char HEX[] = "0123456789abcdef";
    if (!holdsControlCharacter(name)) return std::string(name);  // nearly every name
    std::string shown;
    for (std::size_t at = 0; at < name.size(); ++at) {
        const std::size_t length = controlCharacterLength(name, at);
        if (length == 0) {
            shown += name[at];
            continue;
        }
        const auto byte = static_cast<unsigned char>(name[at + length - 1]);
        switch (byte) {
            case '\0':
                shown += "\\0";
                break;
            case '\n':
                shown += "\\n";
                break;
            case '\r':
                shown += "\\r";
                break;
            case '\t':
                shown += "\\t";
                break;
            default:
                shown += length == 2 ? "\\u00" : "\\x";
                shown += HEX[byte >> 4];
                shown += HEX[byte & 0x0F];
        }
        at += length - 1;
    }
    return shown;
}

void requireSafeManifestName(std::string_view name) {
    const std::string problem = problemWith(name);
    if (!problem.empty()) {
        throw UnsafeNameError("Refusing file name \"" + printableName(name) + "\": " + problem);
    }
}

}  // namespace gdo
