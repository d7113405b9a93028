#include "support/file_content.hpp"

#include <fstream>
#include <sstream>

namespace gdo::test {

std::string fileContent(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace gdo::test
