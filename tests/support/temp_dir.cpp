#include "support/temp_dir.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace gdo::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gdo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace gdo::test
