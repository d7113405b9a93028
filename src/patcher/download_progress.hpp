#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace gdo {

// The percentage of a fresh download. The body counts as read in reads of READ_SIZE bytes, as a
// blocking read of that size returns them (a read is short only at the end of the body), however
// the transport splits it. After each read the percentage of the declared length, rounded half
// up, is reported when it has risen; the end of the body reports 100 once more. One download thus
// reports at most 101 times.
class DownloadProgress {
public:
    static constexpr std::size_t READ_SIZE = 512000;

    DownloadProgress(std::uint64_t declaredLength, std::function<void(int)> callback);

    // A piece of the body as the transport delivered it.
    void received(std::size_t bytes);
    // The end of the body: the short last read, if any, then the empty one.
    void finished();

private:
    void read(std::size_t bytes);
    void report(int percent) const;

    std::uint64_t declaredLength_;
    std::function<void(int)> callback_;
    std::uint64_t downloaded_ = 0;
    std::size_t pending_ = 0;  // bytes received that no whole read has taken yet
    int progress_ = 0;
};

}  // namespace gdo
