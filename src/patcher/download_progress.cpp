#include "patcher/download_progress.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace gdo {
namespace {

// Rounded half up. A body longer than its declared length (0 included) gives a percentage past
// 100, kept within an int.
int percentOf(std::uint64_t downloaded, std::uint64_t declared) {
    const double percent = static_cast<double>(downloaded) / static_cast<double>(declared) * 100.0;
    return static_cast<int>(std::min(std::floor(percent + 0.5), static_cast<double>(INT_MAX)));
}

}  // namespace

DownloadProgress::DownloadProgress(std::uint64_t declaredLength, std::function<void(int)> callback)
    : declaredLength_(declaredLength), callback_(std::move(callback)) {}

void DownloadProgress::received(std::size_t bytes) {
    pending_ += bytes;
    while (pending_ >= READ_SIZE) {
        pending_ -= READ_SIZE;
        read(READ_SIZE);
    }
}

void DownloadProgress::finished() {
    if (pending_ > 0) read(std::exchange(pending_, 0));
    report(100);
}

void DownloadProgress::read(std::size_t bytes) {
    downloaded_ += bytes;
    const int previous = progress_;
    progress_ = percentOf(downloaded_, declaredLength_);
    if (progress_ > previous) report(progress_);
}

void DownloadProgress::report(int percent) const {
    if (callback_) callback_(percent);
}

}  // namespace gdo
