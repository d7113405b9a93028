#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gdo::devserver {

// An open file on disk, read in pieces while a reply is sent, so large files are never held
// whole in memory.
class FileBody {
public:
    FileBody(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}
    ~FileBody();
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;

    std::uint64_t size() const { return size_; }
    // Up to `length` bytes from `offset`; fewer only when the file has shrunk meanwhile.
    std::string read(std::uint64_t offset, std::size_t length) const;

private:
    int descriptor_;
    std::uint64_t size_;
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>>
        headers;                     // beside Content-Length and Connection
    std::string text;                // the body, unless `file` is set
    std::shared_ptr<FileBody> file;  // the body read from disk

    std::uint64_t bodySize() const { return file ? file->size() : text.size(); }

    static Reply empty(int status) { return Reply{status, {}, {}, nullptr}; }
    static Reply withText(int status, std::string contentType, std::string body) {
        return Reply{status, {{"Content-Type", std::move(contentType)}}, std::move(body), nullptr};
    }
};

}  // namespace gdo::devserver
