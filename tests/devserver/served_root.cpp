#include "devserver/served_root.hpp"

#include <fstream>
#include <sstream>

namespace gdo::test {

ServedRoot::ServedRoot()
    : server_({"--root", root_.path().string(), "--port", "0", "--pki",
               TestPki::shared().caFile.parent_path().string(), "--record-login-requests",
               (records_ / "logins").string()}),
      port_(server_.waitForPort()) {}

std::string ServedRoot::url(std::string_view target) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

void ServedRoot::put(const std::string& path, std::string_view content) const {
    const std::filesystem::path file = root() / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

Exchange ServedRoot::postLogin(std::string_view formBody) const {
    return send(postRequest("/api/login?format=json", formBody));
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace gdo::test
