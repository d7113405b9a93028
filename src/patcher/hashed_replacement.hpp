#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/sha1.hpp"
#include "common/bytes.hpp"
#include "platform/atomic_file.hpp"

namespace gdo {

// A file's new content, written to the file's temporary copy as it is made and hashed on the
// way, so that it is never held whole in memory; the copy takes the file's place only when the
// hash is the expected one. The copy is opened by `open` when the first byte comes.
class HashedReplacement : public bsdiff::ContentSink {
public:
    explicit HashedReplacement(std::function<AtomicFileWriter()> open);

    void write(ByteView piece) override;
    // Drops the copy and what was written to it.
    void restart() override;

    // The copy, written but not yet in the file's place, when the content's hash is `expected`;
    // otherwise drops it and gives none.
    std::optional<AtomicFileWriter> takeIfHashIs(std::string_view expected);

private:
    AtomicFileWriter& file();

    std::function<AtomicFileWriter()> open_;
    std::optional<AtomicFileWriter> file_;
    std::optional<sha1::Hasher> hash_;
};

}  // namespace gdo
