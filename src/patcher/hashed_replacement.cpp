#include "patcher/hashed_replacement.hpp"

#include <utility>

namespace gdo {

HashedReplacement::HashedReplacement(std::function<AtomicFileWriter()> open)
    : open_(std::move(open)) {
    hash_.emplace();
}

AtomicFileWriter& HashedReplacement::file() {
    if (!file_) file_.emplace(open_());
    return *file_;
}

void HashedReplacement::write(ByteView piece) {
    hash_->update(piece);
    file().write(piece);
}

void HashedReplacement::restart() {
    file_.reset();
    hash_.emplace();
}

std::optional<AtomicFileWriter> HashedReplacement::takeIfHashIs(std::string_view expected) {
    if (hash_->hexDigest() != expected) {
        file_.reset();
        return std::nullopt;
    }
    file();
    return std::exchange(file_, std::nullopt);
}

}  // namespace gdo
