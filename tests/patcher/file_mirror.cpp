#include "file_mirror.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace gdo::test {

FileMirror::FileMirror() {
    // A connection serves as many requests as come on it, so that counting them means something.
    server_.http().set_keep_alive_max_count(1'000'000);
    server_.http().Get(
        R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            const std::string path = request.matches[1];
            requests_.push_back(path);
            clientPorts_.insert(request.remote_port);
            asked_.notify_all();
            bool released = true;
            if (const auto hold = holds_.find(path); hold != holds_.end()) {
                const std::string until = hold->second;
                released = asked_.wait_for(lock, std::chrono::seconds(10), [&] {
                    return std::find(requests_.begin(), requests_.end(), until) != requests_.end();
                });
            }
            const auto found = files_.find(path);
            if (!released || found == files_.end()) {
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

void FileMirror::holdUntilAsked(const std::string& path, const std::string& until) {
    const std::lock_guard lock(mutex_);
    holds_[path] = until;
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
