#include "support/dev_server.hpp"

#include <signal.h>

#include <fstream>
#include <stdexcept>

#include "support/dev_release_key.hpp"
#include "support/file_content.hpp"

namespace gdo::test {

namespace fs = std::filesystem;

namespace {
const std::string MANIFEST_PATH = "content/patchmanifest.txt";
}  // namespace

DevServer::DevServer(const TestPki& pki)
    : caFile_(pki.caFile),
      process_({.command = {GDO_DEVSERVER, "--root", root_.path().string(), "--port", "0", "--pki",
                            pki.caFile.parent_path().string(), "--record-login-requests",
                            loginRecord().string()}}),
      port_(waitForPort(process_)) {}

DevServer::~DevServer() {
    process_.kill(SIGTERM);
    process_.wait();
}

std::string DevServer::url(std::string_view target) const {
    return "https://" + authority() + std::string(target);
}

Endpoints DevServer::endpoints(const fs::path& caFile) const {
    Endpoints endpoints;
    const HostPort here{"127.0.0.1", port_};
    endpoints.website = endpoints.content = endpoints.download = endpoints.status = here;
    endpoints.trust.extraCaFile = caFile.string();
    return endpoints;
}

void DevServer::put(const std::string& path, std::string_view content) const {
    static const std::optional<std::string> releaseKey = devReleaseKey();
    if (path == MANIFEST_PATH && releaseKey) {
        put(path + ".sig", signatureDocumentFor(content, *releaseKey));
    }
    const fs::path file = root() / path;
    fs::create_directories(file.parent_path());
    const fs::path partial = file.string() + ".partial";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
    out.close();
    fs::rename(partial, file);
}

void DevServer::remove(const std::string& path) const {
    fs::remove(root() / path);
}

std::string DevServer::loginRequests() const {
    return fileContent(loginRecord());
}

int DevServer::waitForPort(ChildProcess& server) {
    static const std::string LISTENING = "gdo-devserver listening on 127.0.0.1:";
    const std::optional<std::string> line = server.firstLine(std::chrono::seconds(20));
    if (!line && server.running())
        throw std::runtime_error("gdo-devserver did not report its port");
    if (!line) throw std::runtime_error("gdo-devserver ended: " + server.standardError());
    if (!line->starts_with(LISTENING)) throw std::runtime_error("gdo-devserver said: " + *line);
    return std::stoi(line->substr(LISTENING.size()));
}

}  // namespace gdo::test
