#include "patcher/accepted_release.hpp"

#include <charconv>
#include <string>
#include <system_error>

#include "common/bytes.hpp"
#include "platform/atomic_file.hpp"
#include "platform/readable_file.hpp"

namespace gdo {

std::uint64_t AcceptedRelease::last() const {
    std::error_code missing;
    if (!std::filesystem::exists(file_, missing)) return 0;
    Bytes content;
    try {
        content = ReadableFile(file_).readAll();
    } catch (const std::system_error&) {
        return 0;
    }
    std::string_view text = asText(content);
    if (text.ends_with('\n')) text.remove_suffix(1);
    std::uint64_t release = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), release);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
    return release;
}

void AcceptedRelease::record(std::uint64_t release) const {
    std::filesystem::create_directories(file_.parent_path());
    AtomicFileWriter writer(file_);
    writer.write(asBytes(std::to_string(release) + "\n"));
    writer.commit();
}

}  // namespace gdo
