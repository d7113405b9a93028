// What the systems' writers share: the temporary names, moving and discarding on destruction.
#include "platform/atomic_file.hpp"

#include <algorithm>
#include <random>
#include <string_view>
#include <utility>

#include "platform/atomic_file_names.hpp"

namespace gdo {
namespace {

// Temporary files are named "." + at most KEPT_NAME_BYTES of the target's name + "." +
// SUFFIX_LENGTH random characters + TEMPORARY_ENDING: 81 bytes at most, whatever the target's.
constexpr std::size_t KEPT_NAME_BYTES = 64;
constexpr std::size_t SUFFIX_LENGTH = 10;
constexpr std::string_view TEMPORARY_ENDING = ".part";
constexpr std::string_view SUFFIX_DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string randomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, SUFFIX_DIGITS.size() - 1);
    std::string suffix(SUFFIX_LENGTH, '0');
    for (char& c : suffix) c = SUFFIX_DIGITS[pick(generator)];
    return suffix;
}

// "." and as much of the target's name as leaves the whole name short, cut at a character's
// start.
std::string temporaryStem(const std::string& targetName) {
    std::size_t kept = std::min(targetName.size(), KEPT_NAME_BYTES);
    while (kept > 1 && kept < targetName.size() &&
           (static_cast<unsigned char>(targetName[kept]) & 0xC0) == 0x80) {
        --kept;  // a UTF-8 continuation byte: the character began earlier
    }
    // Appended piece by piece: GCC 12 at -O3 takes a prepended text for an overlapping copy
    // (-Wrestrict).
    std::string stem = ".";
    stem.append(targetName, 0, kept);
    stem += '.';
    return stem;
}

}  // namespace

std::string temporaryNameFor(const std::filesystem::path& target) {
    std::string name = temporaryStem(target.filename().string());
    name += randomSuffix();
    name += TEMPORARY_ENDING;
    return name;
}

AtomicFileWriter::~AtomicFileWriter() {
    discard();
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      written_(std::exchange(other.written_, false)),
      unnamed_(std::exchange(other.unnamed_, false)),
      closeError_(other.closeError_) {}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
    if (this == &other) return *this;
    discard();
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    fd_ = std::exchange(other.fd_, -1);
    written_ = std::exchange(other.written_, false);
    unnamed_ = std::exchange(other.unnamed_, false);
    closeError_ = other.closeError_;
    return *this;
}

bool AtomicFileWriter::isTemporaryName(std::string_view fileName) {
    const std::size_t shortest =
        3 + SUFFIX_LENGTH + TEMPORARY_ENDING.size();  // for a one-character name
    if (fileName.size() < shortest || fileName.front() != '.' ||
        !fileName.ends_with(TEMPORARY_ENDING)) {
        return false;
    }
    const std::string_view rest = fileName.substr(0, fileName.size() - TEMPORARY_ENDING.size());
    const std::string_view suffix = rest.substr(rest.size() - SUFFIX_LENGTH);
    return rest[rest.size() - SUFFIX_LENGTH - 1] == '.' &&
           suffix.find_first_not_of(SUFFIX_DIGITS) == std::string_view::npos;
}

}  // namespace gdo
