// gdo-bunzip-sha1 [--serial] [--threads N] [FILE]: decodes the bzip2 stream in FILE (standard
// input when absent) block-parallel, or serially with --serial, and prints the SHA-1 of the
// decoded bytes as 40 lowercase hexadecimal characters.
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/bzip2.hpp"
#include "codec/parallel_bzip2.hpp"

namespace {

// Appends in pieces, so the buffer holds what was read and nothing is written ahead of it.
gdo::Bytes readAll(std::FILE* file) {
    gdo::Bytes data;
    std::vector<std::uint8_t> piece(1 << 20);
    for (;;) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), file);
        data.insert(data.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < piece.size()) return data;
    }
}

std::string sha1Hex(gdo::ByteView bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    std::string hex;
    for (unsigned k = 0; k < length; ++k) {
        static constexpr char DIGITS[] = "0123456789abcdef";
        hex += DIGITS[digest[k] >> 4];
        hex += DIGITS[digest[k] & 15];
    }
    return hex;
}

}  // namespace

int main(int argc, char** argv) {
    bool serial = false;
    unsigned threads = 0;
    const char* path = nullptr;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--serial") == 0) {
            serial = true;
        } else if (std::strcmp(argv[k], "--threads") == 0 && k + 1 < argc) {
            threads = static_cast<unsigned>(std::stoul(argv[++k]));
        } else {
            path = argv[k];
        }
    }
    std::FILE* file = path ? std::fopen(path, "rb") : stdin;
    if (file == nullptr) {
        std::cerr << "cannot open " << path << "\n";
        return 2;
    }
    const gdo::Bytes compressed = readAll(file);
    if (path) std::fclose(file);
    try {
        const gdo::Bytes plain = serial ? gdo::bzip2::decompress(compressed)
                                        : gdo::bzip2::decompressParallel(compressed, threads);
        std::cout << sha1Hex(plain) << "\n";
    } catch (const gdo::bzip2::Bzip2Error& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
