#include "support/file_content.hpp"

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace gdo::test {
namespace {

std::optional<std::string> contentIfReadable(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

std::string readText(const std::filesystem::path& file) {
    std::optional<std::string> content = contentIfReadable(file);
    if (!content) throw std::runtime_error("cannot read " + file.string());
    return std::move(*content);
}

Bytes readFile(const std::filesystem::path& file) {
    const std::string content = readText(file);
    return {content.begin(), content.end()};
}

std::string fileContent(const std::filesystem::path& file) {
    return contentIfReadable(file).value_or("");
}

void writeFile(const std::filesystem::path& file, ByteView content) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace gdo::test
