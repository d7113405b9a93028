#include "codec/bsdiff/bsdiff.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "codec/bsdiff/difference_finder.hpp"
#include "codec/bsdiff/patch_block_compressor.hpp"
#include "codec/bsdiff/sign_magnitude.hpp"
#include "codec/bzip2/bzip2.hpp"

namespace gdo::bsdiff {
namespace {

constexpr std::array<std::uint8_t, 8> MAGIC = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0'};
constexpr std::size_t HEADER_SIZE = 32;
constexpr std::size_t TRIPLE_SIZE = 24;
// Diff and extra bytes are read, and the result handed on, in pieces of at most this size.
constexpr std::size_t PIECE = std::size_t{1} << 18;
// Enough for a block stream to decode the block after the one it reads at the same time, and
// to hold a few megabytes of what that block decodes to until its reading comes to it.
constexpr std::size_t MIN_DECODE_BUDGET = std::size_t{12} << 20;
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
    if (static_cast<std::uint64_t>(header.newSize) > MAX_FILE_SIZE) {
        throw PatchError("patch declares a new size of " + std::to_string(header.newSize) +
                         " bytes, more than the " + std::to_string(MAX_FILE_SIZE) + " allowed");
    }
    return header;
}

enum class Decoding { BlockParallel, Serial };

// sum[i] = a[i] + b[i], modulo 256. Added a fixed-size stretch at a time, through copies that
// cannot overlap the output, which the compiler turns into vector additions: a byte at a time,
// the loop took a seventh of a small patch's instructions.
void addBytes(ByteView a, ByteView b, std::uint8_t* sum) {
    constexpr std::size_t STRETCH = 32;
    std::size_t i = 0;
    for (; i + STRETCH <= a.size(); i += STRETCH) {
        std::array<std::uint8_t, STRETCH> x;
        std::array<std::uint8_t, STRETCH> y;
        std::memcpy(x.data(), a.data() + i, STRETCH);
        std::memcpy(y.data(), b.data() + i, STRETCH);
        for (std::size_t j = 0; j < STRETCH; ++j) x[j] = static_cast<std::uint8_t>(x[j] + y[j]);
        std::memcpy(sum + i, x.data(), STRETCH);
    }
    for (; i < a.size(); ++i) sum[i] = static_cast<std::uint8_t>(a[i] + b[i]);
}

// Rebuilds the new content from the three decoded blocks, checking each triple before use,
// and hands it to the sink in order.
class PatchApplier {
public:
    PatchApplier(OldContent& oldContent, ByteView patch, const Header& header, Decoding decoding,
                 ContentSink& sink)
        : old_(oldContent),
          oldSize_(static_cast<std::int64_t>(oldContent.size())),
          newSize_(header.newSize),
          sink_(sink) {
        const auto control = static_cast<std::size_t>(header.controlLength);
        const auto diff = static_cast<std::size_t>(header.diffLength);
        const ByteView blocks[] = {patch.subspan(HEADER_SIZE, control),
                                   patch.subspan(HEADER_SIZE + control, diff),
                                   patch.subspan(HEADER_SIZE + control + diff)};
        std::optional<bzip2::ReadAheadReader>* readers[] = {&control_, &diff_, &extra_};
        for (std::size_t i = 0; i < 3; ++i) {
            if (decoding == Decoding::Serial || blocks[i].size() < bzip2::SERIAL_STREAM_BYTES) {
                readers[i]->emplace(blocks[i], bzip2::SERIAL_DECODING);
            } else {
                readers[i]->emplace(blocks[i], decodeBudget(oldContent.size(), patch, header));
            }
        }
    }

    void run() && {
        while (written_ < newSize_) {
            std::array<std::uint8_t, TRIPLE_SIZE> triple{};
            control_->readExactly(triple);
            applyTriple(decodeSignMagnitude(triple.data()), decodeSignMagnitude(triple.data() + 8),
                        decodeSignMagnitude(triple.data() + 16));
        }
        control_->expectEnd();
        diff_->expectEnd();
        extra_->expectEnd();
        flush();
    }

private:
    // What each block stream may hold decoding ahead: half of what the old content, the patch
    // and the new content take, at least enough for two blocks at once, and never more than
    // MAX_DECODE_BUDGET. The new content goes to the sink as it is made rather than being held,
    // and a patch keeps nearly all its blocks in one stream, so applying a small file holds
    // about what holding the whole new content would, and a large one a fixed amount.
    static std::size_t decodeBudget(std::uint64_t oldSize, ByteView patch, const Header& header) {
        const std::uint64_t newSize =
            std::min(static_cast<std::uint64_t>(header.newSize), oldSize + 8 * patch.size());
        const std::uint64_t half = (oldSize + patch.size() + newSize) / 2;
        return static_cast<std::size_t>(
            std::clamp<std::uint64_t>(half, MIN_DECODE_BUDGET, MAX_DECODE_BUDGET));
    }

    void applyTriple(std::int64_t diffLength, std::int64_t extraLength, std::int64_t seek) {
        const std::int64_t oldSize = oldSize_;
        if (diffLength < 0 || extraLength < 0)
            throw PatchError("patch control triple holds a negative length");
        if (diffLength > newSize_ - written_) {
            throw PatchError("patch control triple runs past the new size");
        }
        if (diffLength > oldSize - oldPosition_)
            throw PatchMismatchError("patch control triple reads past the old content");
        auto oldAt = static_cast<std::uint64_t>(oldPosition_);
        for (std::int64_t left = diffLength; left > 0;) {
            const ByteView diff = diff_->readInPlace(pieceOf(left));
            const ByteView oldBytes = old_.read(oldAt, diff.size(), oldPiece());
            addBytes(diff, oldBytes, grow(diff.size()));
            oldAt += diff.size();
            left -= static_cast<std::int64_t>(diff.size());
        }
        oldPosition_ += diffLength;

        if (extraLength > newSize_ - written_) {
            throw PatchError("patch control triple runs past the new size");
        }
        for (std::int64_t left = extraLength; left > 0;) {
            const ByteView extra = extra_->readInPlace(pieceOf(left));
            std::copy(extra.begin(), extra.end(), grow(extra.size()));
            left -= static_cast<std::int64_t>(extra.size());
        }

        if (seek < -oldPosition_ || seek > oldSize - oldPosition_) {
            throw PatchMismatchError("patch control triple seeks outside the old content");
        }
        oldPosition_ += seek;
    }

    static std::size_t pieceOf(std::int64_t left) {
        return static_cast<std::size_t>(std::min(left, static_cast<std::int64_t>(PIECE)));
    }

    // Room for the next `count` bytes of the result (at most PIECE): the result is handed on in
    // pieces of about PIECE bytes however short the triples' parts are.
    std::uint8_t* grow(std::size_t count) {
        if (pendingSize_ + count > PIECE) flush();
        if (!pending_) pending_ = std::make_unique_for_overwrite<std::uint8_t[]>(PIECE);
        std::uint8_t* room = pending_.get() + pendingSize_;
        pendingSize_ += count;
        written_ += static_cast<std::int64_t>(count);
        return room;
    }

    // Room for old bytes that are not held in memory.
    std::span<std::uint8_t> oldPiece() {
        if (!oldPiece_) oldPiece_ = std::make_unique_for_overwrite<std::uint8_t[]>(PIECE);
        return {oldPiece_.get(), PIECE};
    }

    void flush() {
        if (pendingSize_ > 0) sink_.write(ByteView(pending_.get(), pendingSize_));
        pendingSize_ = 0;
    }

    OldContent& old_;
    std::int64_t oldSize_;
    std::int64_t newSize_;
    ContentSink& sink_;
    std::optional<bzip2::ReadAheadReader> control_;
    std::optional<bzip2::ReadAheadReader> diff_;
    std::optional<bzip2::ReadAheadReader> extra_;
    std::int64_t oldPosition_ = 0;
    std::int64_t written_ = 0;
    std::unique_ptr<std::uint8_t[]> pending_;  // not cleared first: every byte is written
    std::size_t pendingSize_ = 0;
    std::unique_ptr<std::uint8_t[]> oldPiece_;
};

// Collects the result in memory, reserving up front only what the inputs make plausible;
// beyond that the result grows with the data.
class CollectingSink : public ContentSink {
public:
    CollectingSink(const OldContent& oldContent, ByteView patch, const Header& header) {
        const auto plausible =
            static_cast<std::int64_t>(oldContent.size() + 8 * patch.size() + PIECE);
        content_.reserve(static_cast<std::size_t>(std::min(header.newSize, plausible)));
    }
    void write(ByteView piece) override {
        content_.insert(content_.end(), piece.begin(), piece.end());
    }
    void restart() override { content_.clear(); }
    Bytes take() { return std::move(content_); }

private:
    Bytes content_;
};

void applyWithHeader(OldContent& oldContent, ByteView patch, const Header& header,
                     ContentSink& sink) {
    const auto applySerially = [&] {
        sink.restart();
        try {
            PatchApplier(oldContent, patch, header, Decoding::Serial, sink).run();
        } catch (const bzip2::Bzip2Error& error) {
            throw PatchError(std::string("patch block is damaged: ") + error.what());
        }
    };
    // Block-parallel reading hands out a block's bytes before the block is vouched for, so a
    // failure may stem from bytes that were not the patch's own: applying again with serial
    // reading gives the patch's true outcome. The sink's own failures are its own.
    try {
        PatchApplier(oldContent, patch, header, Decoding::BlockParallel, sink).run();
    } catch (const PatchError&) {
        applySerially();
    } catch (const bzip2::Bzip2Error&) {
        applySerially();
    } catch (const bzip2::UnconfirmedBytesError&) {
        applySerially();
    }
}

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

void apply(OldContent& oldContent, ByteView patch, ContentSink& sink) {
    applyWithHeader(oldContent, patch, readHeader(patch), sink);
}

void apply(ByteView oldContent, ByteView patch, ContentSink& sink) {
    OldContentInMemory old(oldContent);
    apply(old, patch, sink);
}

Bytes apply(ByteView oldContent, ByteView patch) {
    const Header header = readHeader(patch);
    OldContentInMemory old(oldContent);
    CollectingSink sink(old, patch, header);
    applyWithHeader(old, patch, header, sink);
    return sink.take();
}

}  // namespace gdo::bsdiff
