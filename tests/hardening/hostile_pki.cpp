#include "hostile_pki.hpp"

#include <cstdlib>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace gdo::test {

const HostilePki& HostilePki::shared() {
    static TempDir dir;
    static const HostilePki pki = [] {
        const std::string command =
            std::string(GDO_HOSTILE_PKI_SCRIPT) + " '" + dir.path().string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make " + command);
        HostilePki made{dir / "trusted-ca.pem", {}};
        const std::pair<const char*, bool> table[] = {{"good", true},        {"wrong-host", false},
                                                      {"expired", false},    {"self-signed", false},
                                                      {"foreign-ca", false}, {"cn-only", false}};
        for (const auto& [name, trusted] : table) {
            const std::filesystem::path kindDir = dir / name;
            made.kinds.push_back(
                {name,
                 trusted,
                 {kindDir / "ca.pem", kindDir / "server.pem", kindDir / "server.key"}});
        }
        return made;
    }();
    return pki;
}

}  // namespace gdo::test
