#include "file_mirror.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

std::string refusingBase() {
    // A port just bound and released: nothing listens there any more.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);
    return "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
}

}  // namespace gdo::test
