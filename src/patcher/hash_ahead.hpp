#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/readable_file.hpp"

namespace gdo {

// The SHA-1 hex digest of what is left to read of `file`, read a piece at a time so that the
// file is never held whole.
std::string hashOfContents(ReadableFile& file);

// The hashes of installed files, taken side by side on the cores a window of files ahead of the
// run, so that checking thousands of files is not one file after another; the next window is
// hashed while the run goes through the current one. The run still checks each file at its
// turn, in its order; a hash taken ahead only saves it the reading.
class HashAhead {
public:
    // `locate(i)` gives the place of the i-th of `count` files, or none for a file left to its
    // turn alone. It is called from other threads.
    using Locate = std::function<std::optional<std::filesystem::path>(std::size_t)>;
    HashAhead(std::size_t count, Locate locate);
    // Waits for the window being hashed.
    ~HashAhead();
    HashAhead(const HashAhead&) = delete;
    HashAhead& operator=(const HashAhead&) = delete;

    // The hash of the i-th file when it was taken ahead and the file is still what was read (the
    // same file, size and times); none otherwise. `i` never goes down from call to call.
    std::optional<std::string> take(std::size_t i);

private:
    struct Taken {
        std::filesystem::path place;
        std::string hash;
        FileStamp stamp;
    };
    using Window = std::vector<std::optional<Taken>>;
    static std::optional<Taken> hashOf(const std::filesystem::path& place);
    Window hashWindow(std::size_t first) const;
    void moveTo(std::size_t first);

    std::size_t count_;
    Locate locate_;
    std::size_t windowLength_;
    std::size_t windowStart_ = 0;
    Window window_;
    std::future<Window> next_;  // the window after this one, being hashed
};

}  // namespace gdo
