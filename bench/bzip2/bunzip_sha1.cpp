// gdo-bunzip-sha1 [--serial] [--threads N] [FILE]: decodes the bzip2 stream in FILE (standard
// input when absent) and prints the SHA-1 of the decoded bytes as 40 lowercase hexadecimal
// characters. The whole stream is read, then decoded block-parallel; --serial decodes it
// serially.
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "codec/bzip2/bzip2.hpp"
#include "codec/bzip2/parallel.hpp"

namespace {

constexpr std::size_t PIECE_BYTES = 64 * 1024;

// Hands `file` over in pieces as they are read.
template <class Take>
void readPieces(std::FILE* file, Take take) {
    std::vector<std::uint8_t> piece(PIECE_BYTES);
    for (;;) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), file);
        take(gdo::ByteView(piece.data(), got));
        if (got < piece.size()) return;
    }
}

// SHA-1 over bytes that come in stretches.
class Sha1 {
public:
    Sha1() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha1(), nullptr); }
    ~Sha1() { EVP_MD_CTX_free(context_); }
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    void update(gdo::ByteView bytes) { EVP_DigestUpdate(context_, bytes.data(), bytes.size()); }

    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestFinal_ex(context_, digest, &length);
        std::string text;
        for (unsigned k = 0; k < length; ++k) {
            static constexpr char DIGITS[] = "0123456789abcdef";
            text += DIGITS[digest[k] >> 4];
            text += DIGITS[digest[k] & 15];
        }
        return text;
    }

private:
    EVP_MD_CTX* context_;
};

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
    try {
        Sha1 sha1;
        // Appended piece by piece, so the buffer holds what was read and no more.
        gdo::Bytes compressed;
        readPieces(file, [&](gdo::ByteView piece) {
            compressed.insert(compressed.end(), piece.begin(), piece.end());
        });
        sha1.update(serial ? gdo::bzip2::decompressSerial(compressed)
                           : gdo::bzip2::decompressParallel(compressed, threads));
        std::cout << sha1.hex() << "\n";
    } catch (const gdo::bzip2::Bzip2Error& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    if (path) std::fclose(file);
    return 0;
}
