#include "static_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "url_decoding.hpp"

namespace gdo::devserver {
namespace {

// Files at the top of the root that configure the server and are never served.
const std::set<std::string> PRIVATE_FILES = {"accounts.json", "faults.json"};

const std::map<std::string, std::string> TYPES_BY_EXTENSION = {
    {".json", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css"},
    {".js", "text/javascript"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".svg", "image/svg+xml"},
    {".bz2", "application/x-bzip2"},
};
constexpr const char* BINARY = "application/octet-stream";

// Documents such as the news page and the mirror list are served without an extension; their
// first byte tells HTML from JSON.
std::string sniffType(const FileBody& body) {
    const std::string start = body.read(0, 512);
    for (const char c : start) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) continue;
        if (c == '<') return "text/html; charset=utf-8";
        if (c == '[' || c == '{') return "application/json";
        break;
    }
    return BINARY;
}

std::string contentType(const std::filesystem::path& file, const FileBody& body) {
    const std::string extension = file.extension().string();
    if (extension.empty()) return sniffType(body);
    const auto known = TYPES_BY_EXTENSION.find(extension);
    return known == TYPES_BY_EXTENSION.end() ? BINARY : known->second;
}

}  // namespace

StaticFiles::StaticFiles(const std::filesystem::path& root)
    : root_(std::filesystem::canonical(root)) {}

std::optional<std::filesystem::path> StaticFiles::resolve(const std::string& path) const {
    const std::optional<std::string> decoded = percentDecoded(path, false);
    if (!decoded || decoded->empty() || decoded->front() != '/' ||
        decoded->find_first_of(std::string("\\\0", 2)) != std::string::npos) {
        return std::nullopt;
    }
    std::filesystem::path relative;
    std::size_t start = 1;
    while (start <= decoded->size()) {
        const auto end = std::min(decoded->find('/', start), decoded->size());
        const std::string segment = decoded->substr(start, end - start);
        if (segment == "." || segment == "..") return std::nullopt;
        if (!segment.empty()) relative /= segment;
        start = end + 1;
    }
    if (relative.empty()) return std::nullopt;

    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(root_ / relative, error);
    if (error) return std::nullopt;
    const auto [rootEnd, fileAt] =
        std::mismatch(root_.begin(), root_.end(), file.begin(), file.end());
    if (rootEnd != root_.end() || fileAt == file.end()) return std::nullopt;
    if (PRIVATE_FILES.contains(file.lexically_relative(root_).string())) return std::nullopt;
    return file;
}

Reply StaticFiles::get(const std::string& path) const {
    const std::optional<std::filesystem::path> file = resolve(path);
    if (!file) return Reply::empty(404);
    const int descriptor = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return Reply::empty(404);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return Reply::empty(404);
    }
    auto body = std::make_shared<FileBody>(descriptor, static_cast<std::uint64_t>(status.st_size));
    Reply reply = Reply::empty(200);
    reply.headers.emplace_back("Content-Type", contentType(*file, *body));
    reply.file = std::move(body);
    return reply;
}

}  // namespace gdo::devserver
