#pragma once

// Part of codec/bzip2/bzip2.hpp, which callers include.

#include <cstddef>

namespace gdo::bzip2 {

// The compressed bytes' owner, told which of them the reading is done with: where they are
// mapped from a file, their pages may then leave memory, so that reading a stream of any size
// holds only a stretch of it. It is only told: a byte let go may still be read, at the cost of
// reading it from the file again.
class InputPages {
public:
    virtual ~InputPages() = default;
    // Bytes [begin, end) are not needed for now. Called from any thread.
    virtual void release(std::size_t begin, std::size_t end) = 0;
};

// Lets go of the bytes behind a reading that moves front to back, in whole steps from the
// first byte, so that no stretch between two calls is left out.
class InputSweep {
public:
    explicit InputSweep(InputPages* pages) : pages_(pages) {}

    // Everything before `position` is done with.
    void passed(std::size_t position) {
        const std::size_t to = position / STEP_BYTES * STEP_BYTES;
        if (pages_ == nullptr || to <= sweptTo_) return;
        pages_->release(sweptTo_, to);
        sweptTo_ = to;
    }

private:
    static constexpr std::size_t STEP_BYTES = std::size_t{1} << 20;
    InputPages* pages_;
    std::size_t sweptTo_ = 0;
};

}  // namespace gdo::bzip2
