#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "codec/bzip2/input_pages.hpp"
#include "common/bytes.hpp"
#include "platform/spill_file.hpp"

namespace gdo {

// A fresh download's compressed body: held in memory while small, since making a file costs more
// than a small file's transfer, and spilled to an unnamed file beside its target (on the file
// system it will fill anyway) once it passes `inMemoryBytes`. Spilled, it is read back through
// a mapping of which only the stretch its decoder is at stays in memory.
class CompressedBody : public bzip2::InputPages {
public:
    CompressedBody(std::filesystem::path directory, std::size_t inMemoryBytes);

    // Makes room at once for a body declared to be `bytes` long, when it is to be held: grown
    // piece by piece, a body of megabytes would be moved again and again.
    void expect(std::uint64_t bytes);
    void append(ByteView piece);
    // Valid while this lives.
    ByteView bytes();
    // Lets the spilled bytes' pages go; held bytes stay.
    void release(std::size_t begin, std::size_t end) override;

private:
    std::filesystem::path directory_;
    std::size_t inMemoryBytes_;
    Bytes held_;
    std::optional<platform::SpillFile> spill_;
};

}  // namespace gdo
