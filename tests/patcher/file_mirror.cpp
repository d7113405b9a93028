#include "file_mirror.hpp"

namespace gdo::test {

FileMirror::FileMirror() {
    server_.http().Get(
        R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(mutex_);
            const std::string path = request.matches[1];
            requests_.push_back(path);
            clientPorts_.insert(request.remote_port);
            const auto found = files_.find(path);
            if (found == files_.end()) {
                response.status = 404;
                return;
            }
            response.set_content(std::string(asText(found->second)), "application/octet-stream");
        });
    server_.start();
}

void FileMirror::put(const std::string& path, Bytes content) {
    const std::lock_guard lock(mutex_);
    files_[path] = std::move(content);
}

std::vector<std::string> FileMirror::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FileMirror::connections() const {
    const std::lock_guard lock(mutex_);
    return clientPorts_.size();
}

}  // namespace gdo::test
