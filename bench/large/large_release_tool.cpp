// gdo-large-release: the files of a release too large to make with bzip2 and bsdiff here.
//
//   gdo-large-release fresh SIZE OUT.bz2
//       a bzip2 stream of SIZE bytes (a whole number of BLOCK_BYTES) of low-entropy text, one
//       block repeated; prints the SHA-1 of the content.
//   gdo-large-release patch SIZE OUT.patch
//       a BSDIFF40 patch of that content: every STRIDE bytes of old content, EXTRA_BYTES new bytes
//       are put in; prints the SHA-1 of the new content.
//   gdo-large-release bound
//       prints MAX_FILE_MEMORY in KiB, the bound of each step's peak resident size.
//   gdo-large-release sign MANIFEST KEY RELEASE
//       MANIFEST.sig, the signature of MANIFEST as release number RELEASE, for builds that
//       check releases.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "codec/bsdiff/sign_magnitude.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/bzip2/stream_join.hpp"
#include "codec/sha1.hpp"
#include "codec/sha256.hpp"
#include "patcher/file_memory.hpp"
#include "patcher/release_signature.hpp"
#include "platform/readable_file.hpp"

namespace {

using gdo::Bytes;
using gdo::ByteView;

constexpr std::uint64_t BLOCK_BYTES = 800'000;             // one bzip2 block at level 9
constexpr std::uint64_t STRIDE = std::uint64_t{64} << 20;  // old bytes between insertions
constexpr std::size_t EXTRA_BYTES = 4096;
constexpr std::uint64_t ZERO_STRETCH = std::uint64_t{32} << 20;  // one bzip2 block of zeros

Bytes textBlock() {
    const char* const words[] = {"grass ", "stone ", "river ", "tower ", "gold ",  "iron ",
                                 "wheat ", "cloud ", "north ", "south ", "ember ", "frost ",
                                 "cedar ", "amber ", "salt ",  "ash "};
    std::mt19937 random(16);
    Bytes block;
    while (block.size() < BLOCK_BYTES) {
        const std::string word = words[random() % 16];
        block.insert(block.end(), word.begin(), word.end());
    }
    block.resize(BLOCK_BYTES);
    return block;
}

void write(const std::string& path, ByteView bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The old content's bytes from `offset`, `count` of them.
void hashOld(gdo::sha1::Hasher& hasher, const Bytes& block, std::uint64_t offset,
             std::uint64_t count) {
    while (count > 0) {
        const std::uint64_t at = offset % BLOCK_BYTES;
        const std::uint64_t take = std::min(count, BLOCK_BYTES - at);
        hasher.update(ByteView(block).subspan(at, take));
        offset += take;
        count -= take;
    }
}

Bytes zeros(std::uint64_t size) {
    const Bytes whole = gdo::bzip2::compress(Bytes(ZERO_STRETCH), 9);
    std::vector<Bytes> blocks(size / ZERO_STRETCH, whole);
    if (size % ZERO_STRETCH != 0)
        blocks.push_back(gdo::bzip2::compress(Bytes(size % ZERO_STRETCH), 9));
    return gdo::bzip2::joinSingleBlockStreams(blocks, 9);
}

void putNumber(Bytes& out, std::int64_t value) {
    const std::size_t at = out.size();
    out.resize(at + 8);
    gdo::bsdiff::encodeSignMagnitude(value, out.data() + at);
}

int fresh(std::uint64_t size, const std::string& out) {
    const Bytes block = textBlock();
    const std::vector<Bytes> blocks(size / BLOCK_BYTES, gdo::bzip2::compress(block, 9));
    write(out, gdo::bzip2::joinSingleBlockStreams(blocks, 9));
    gdo::sha1::Hasher hasher;
    hashOld(hasher, block, 0, size);
    std::cout << hasher.hexDigest() << "\n";
    return 0;
}

int patch(std::uint64_t size, const std::string& out) {
    const Bytes block = textBlock();
    std::mt19937 random(17);
    Bytes control, extra;
    gdo::sha1::Hasher hasher;
    std::uint64_t newSize = 0;
    for (std::uint64_t at = 0; at < size; at += STRIDE) {
        const std::uint64_t take = std::min(STRIDE, size - at);
        hashOld(hasher, block, at, take);  // a diff of zeros keeps the old bytes
        Bytes inserted(EXTRA_BYTES);
        for (std::uint8_t& byte : inserted) byte = static_cast<std::uint8_t>(random());
        hasher.update(inserted);
        extra.insert(extra.end(), inserted.begin(), inserted.end());
        putNumber(control, static_cast<std::int64_t>(take));
        putNumber(control, static_cast<std::int64_t>(EXTRA_BYTES));
        putNumber(control, 0);
        newSize += take + EXTRA_BYTES;
    }
    const Bytes blocks[] = {gdo::bzip2::compress(control, 9), zeros(size),
                            gdo::bzip2::compress(extra, 9)};
    Bytes patchBytes = gdo::toBytes("BSDIFF40");
    putNumber(patchBytes, static_cast<std::int64_t>(blocks[0].size()));
    putNumber(patchBytes, static_cast<std::int64_t>(blocks[1].size()));
    putNumber(patchBytes, static_cast<std::int64_t>(newSize));
    for (const Bytes& part : blocks) patchBytes.insert(patchBytes.end(), part.begin(), part.end());
    write(out, patchBytes);
    std::cout << hasher.hexDigest() << "\n";
    return 0;
}

int sign(const std::string& manifest, const std::string& keyFile, std::uint64_t release) {
    using namespace std::chrono;
    const Bytes key = gdo::ReadableFile(keyFile).readAll();
    const gdo::SignedRelease signedRelease{
        gdo::sha256::hexDigest(gdo::ReadableFile(manifest).readAll()), release,
        floor<seconds>(system_clock::now()) + days(1)};
    write(manifest + ".sig", gdo::toBytes(gdo::SignatureDocument::make(
                                 signedRelease, std::string(key.begin(), key.end()))));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "bound" && argc == 2) {
        std::cout << gdo::MAX_FILE_MEMORY / 1024 << "\n";
        return 0;
    }
    if (command == "sign" && argc == 5)
        return sign(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
    if (argc != 4) {
        std::cerr << "usage: gdo-large-release fresh|patch SIZE OUT | bound | sign MANIFEST KEY "
                     "RELEASE\n";
        return 64;
    }
    const std::uint64_t size = std::strtoull(argv[2], nullptr, 10) / BLOCK_BYTES * BLOCK_BYTES;
    if (command == "fresh") return fresh(size, argv[3]);
    if (command == "patch") return patch(size, argv[3]);
    std::cerr << "gdo-large-release: unknown command " << command << "\n";
    return 64;
}
