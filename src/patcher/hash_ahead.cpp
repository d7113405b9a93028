#include "patcher/hash_ahead.hpp"

#include <algorithm>
#include <memory>
#include <system_error>

#include "codec/concurrent_jobs.hpp"
#include "codec/sha1.hpp"

namespace gdo {
namespace {

namespace fs = std::filesystem;

// Small enough to stay in the cache.
constexpr std::size_t HASHED_PIECE_BYTES = std::size_t{256} << 10;
// Files taken ahead per processor: enough that the cores stay busy on small files, few enough
// that a hash is not taken long before its file's turn.
constexpr std::size_t FILES_AHEAD_PER_PROCESSOR = 32;

struct Stamp {
    std::uintmax_t size;
    fs::file_time_type modified;
};

std::optional<Stamp> stampOf(const fs::path& place) {
    std::error_code failure;
    const std::uintmax_t size = fs::file_size(place, failure);
    if (failure) return std::nullopt;
    const fs::file_time_type modified = fs::last_write_time(place, failure);
    if (failure) return std::nullopt;
    return Stamp{size, modified};
}

}  // namespace

std::string hashOfContents(ReadableFile& file) {
    sha1::Hasher hasher;
    const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(HASHED_PIECE_BYTES);
    while (const std::size_t got = file.read({piece.get(), HASHED_PIECE_BYTES})) {
        hasher.update(ByteView(piece.get(), got));
    }
    return hasher.hexDigest();
}

HashAhead::HashAhead(std::size_t count, Locate locate)
    : count_(count), locate_(std::move(locate)) {}

std::optional<std::string> HashAhead::take(std::size_t i) {
    if (i >= count_) return std::nullopt;
    if (i < windowStart_ || i >= windowStart_ + window_.size()) fillFrom(i);
    std::optional<Taken>& taken = window_[i - windowStart_];
    if (!taken) return std::nullopt;
    const std::optional<Stamp> now = stampOf(taken->place);
    if (!now || now->size != taken->size || now->modified != taken->modified) return std::nullopt;
    return std::move(taken->hash);
}

std::optional<HashAhead::Taken> HashAhead::hashOf(const fs::path& place) {
    // Stamped before the reading: a change while it reads moves the stamp on.
    const std::optional<Stamp> before = stampOf(place);
    if (!before) return std::nullopt;
    try {
        ReadableFile file(place);
        return Taken{place, hashOfContents(file), before->size, before->modified};
    } catch (const std::system_error&) {
        return std::nullopt;  // its turn meets the failure and reports it
    }
}

void HashAhead::fillFrom(std::size_t first) {
    windowStart_ = first;
    const std::size_t length = std::min(count_ - first, coreCount() * FILES_AHEAD_PER_PROCESSOR);
    window_.assign(length, std::nullopt);
    std::vector<std::optional<fs::path>> places(length);
    for (std::size_t k = 0; k < length; ++k) places[k] = locate_(first + k);
    runConcurrently(length, [&](std::size_t k) {
        if (places[k]) window_[k] = hashOf(*places[k]);
    });
}

}  // namespace gdo
