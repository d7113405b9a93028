#include "codec/bsdiff.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "codec/bzip2.hpp"
#include "codec/bzip2_read_ahead.hpp"
#include "codec/difference_finder.hpp"
#include "codec/patch_block_compressor.hpp"
#include "codec/sign_magnitude.hpp"

namespace gdo::bsdiff {
namespace {

constexpr std::array<std::uint8_t, 8> MAGIC = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0'};
constexpr std::size_t HEADER_SIZE = 32;
constexpr std::size_t TRIPLE_SIZE = 24;
// Diff and extra bytes are decoded in pieces of this size, so the result only grows as fast as
// the blocks deliver.
constexpr std::int64_t PIECE = 1 << 20;
// What compressing one bzip2 block of 128 KiB takes: libbz2 keeps 4 bytes of sort order,
// the byte itself and 2 bytes of sort state for each byte of the block.
constexpr std::size_t BLOCK_MEMORY = 128 * 1024 * 7;

struct Header {
    std::int64_t controlLength;
    std::int64_t diffLength;
    std::int64_t newSize;
};

Header readHeader(ByteView patch) {
    if (patch.size() < HEADER_SIZE) throw PatchError("patch is shorter than the BSDIFF40 header");
    if (!std::equal(MAGIC.begin(), MAGIC.end(), patch.begin()))
        throw PatchError("patch does not begin with BSDIFF40");
    const Header header{decodeSignMagnitude(patch.data() + 8),
                        decodeSignMagnitude(patch.data() + 16),
                        decodeSignMagnitude(patch.data() + 24)};
    if (header.controlLength < 0 || header.diffLength < 0 || header.newSize < 0) {
        throw PatchError("patch header holds a negative length");
    }
    const auto room = static_cast<std::int64_t>(patch.size() - HEADER_SIZE);
    if (header.controlLength > room || header.diffLength > room - header.controlLength) {
        throw PatchError("patch header's block lengths run past the end of the patch");
    }
    if (header.newSize > static_cast<std::int64_t>(MAX_CONTENT_SIZE)) {
        throw PatchError("patch declares a new size of " + std::to_string(header.newSize) +
                         " bytes, more than the " + std::to_string(MAX_CONTENT_SIZE) + " allowed");
    }
    return header;
}

// Rebuilds the new content from the three decoded blocks, checking each triple before use.
class PatchApplier {
public:
    PatchApplier(ByteView oldContent, ByteView patch, const Header& header)
        : old_(oldContent),
          newSize_(header.newSize),
          control_(patch.subspan(HEADER_SIZE, static_cast<std::size_t>(header.controlLength)),
                   decodeBudget(oldContent)),
          diff_(patch.subspan(HEADER_SIZE + static_cast<std::size_t>(header.controlLength),
                              static_cast<std::size_t>(header.diffLength)),
                decodeBudget(oldContent)),
          extra_(patch.subspan(HEADER_SIZE +
                               static_cast<std::size_t>(header.controlLength + header.diffLength)),
                 decodeBudget(oldContent)) {
        out_.reserve(plausibleSize(oldContent, patch, header));
    }

    // Up front only what the inputs make plausible; beyond that the result grows with the data.
    static std::size_t plausibleSize(ByteView oldContent, ByteView patch, const Header& header) {
        const auto plausible =
            static_cast<std::int64_t>(oldContent.size() + 8 * patch.size()) + PIECE;
        return static_cast<std::size_t>(std::min(header.newSize, plausible));
    }

    // What each block stream may hold decoding ahead: as much as the old content, which keeps
    // several blocks decoding at once without letting the decoding outgrow the content.
    static std::size_t decodeBudget(ByteView oldContent) { return oldContent.size(); }

    Bytes run() && {
        while (static_cast<std::int64_t>(out_.size()) < newSize_) {
            std::array<std::uint8_t, TRIPLE_SIZE> triple{};
            control_.readExactly(triple);
            applyTriple(decodeSignMagnitude(triple.data()), decodeSignMagnitude(triple.data() + 8),
                        decodeSignMagnitude(triple.data() + 16));
        }
        control_.expectEnd();
        diff_.expectEnd();
        extra_.expectEnd();
        return std::move(out_);
    }

private:
    void applyTriple(std::int64_t diffLength, std::int64_t extraLength, std::int64_t seek) {
        const auto oldSize = static_cast<std::int64_t>(old_.size());
        if (diffLength < 0 || extraLength < 0)
            throw PatchError("patch control triple holds a negative length");
        if (diffLength > newSize_ - static_cast<std::int64_t>(out_.size())) {
            throw PatchError("patch control triple runs past the new size");
        }
        if (diffLength > oldSize - oldPosition_)
            throw PatchError("patch control triple reads past the old content");
        for (std::int64_t done = 0; done < diffLength;) {
            const std::int64_t piece = std::min(PIECE, diffLength - done);
            const std::span<std::uint8_t> added = grow(piece);
            diff_.readExactly(added);
            const std::uint8_t* oldBytes = old_.data() + oldPosition_ + done;
            for (std::size_t i = 0; i < added.size(); ++i) {
                added[i] = static_cast<std::uint8_t>(added[i] + oldBytes[i]);
            }
            done += piece;
        }
        oldPosition_ += diffLength;

        if (extraLength > newSize_ - static_cast<std::int64_t>(out_.size())) {
            throw PatchError("patch control triple runs past the new size");
        }
        for (std::int64_t done = 0; done < extraLength;) {
            const std::int64_t piece = std::min(PIECE, extraLength - done);
            extra_.readExactly(grow(piece));
            done += piece;
        }

        if (seek < -oldPosition_ || seek > oldSize - oldPosition_) {
            throw PatchError("patch control triple seeks outside the old content");
        }
        oldPosition_ += seek;
    }

    std::span<std::uint8_t> grow(std::int64_t count) {
        const std::size_t start = out_.size();
        out_.resize(start + static_cast<std::size_t>(count));
        return std::span<std::uint8_t>(out_).subspan(start);
    }

    ByteView old_;
    std::int64_t newSize_;
    bzip2::ReadAheadReader control_;
    bzip2::ReadAheadReader diff_;
    bzip2::ReadAheadReader extra_;
    std::int64_t oldPosition_ = 0;
    Bytes out_;
};

}  // namespace

Bytes create(ByteView oldContent, ByteView newContent) {
    if (oldContent.size() > MAX_CONTENT_SIZE || newContent.size() > MAX_CONTENT_SIZE) {
        throw ContentTooLargeError("content of more than " + std::to_string(MAX_CONTENT_SIZE) +
                                   " bytes cannot be patched");
    }
    PatchBlocks blocks = findDifferences(oldContent, newContent);
    const ByteView parts[] = {blocks.control, blocks.diff, blocks.extra};
    // Only as many blocks are compressed at once as fit in the memory that the suffix order of
    // the old content took.
    const std::size_t threads = std::max<std::size_t>(1, oldContent.size() * 4 / BLOCK_MEMORY);
    const std::vector<Bytes> compressed = compressPatchBlocks(parts, threads);
    blocks = {};

    Bytes patch(HEADER_SIZE);
    std::copy(MAGIC.begin(), MAGIC.end(), patch.begin());
    encodeSignMagnitude(static_cast<std::int64_t>(compressed[0].size()), patch.data() + 8);
    encodeSignMagnitude(static_cast<std::int64_t>(compressed[1].size()), patch.data() + 16);
    encodeSignMagnitude(static_cast<std::int64_t>(newContent.size()), patch.data() + 24);
    patch.reserve(HEADER_SIZE + compressed[0].size() + compressed[1].size() + compressed[2].size());
    for (const Bytes& block : compressed) patch.insert(patch.end(), block.begin(), block.end());
    return patch;
}

Bytes apply(ByteView oldContent, ByteView patch) {
    const Header header = readHeader(patch);
    try {
        return PatchApplier(oldContent, patch, header).run();
    } catch (const bzip2::Bzip2Error& error) {
        throw PatchError(std::string("patch block is damaged: ") + error.what());
    }
}

}  // namespace gdo::bsdiff
