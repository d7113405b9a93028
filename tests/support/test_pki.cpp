#include "support/test_pki.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/temp_dir.hpp"

namespace gdo::test {

TestPki TestPki::make(const std::filesystem::path& dir, const std::string& names) {
    const std::string command =
        std::string(GDO_MAKE_PKI_SCRIPT) + " '" + dir.string() + "' " + names;
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("cannot make test PKI: " + command);
    return {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

const TestPki& TestPki::shared() {
    static TempDir dir;
    static const TestPki pki = make(dir.path(), "127.0.0.1 localhost");
    return pki;
}

}  // namespace gdo::test
