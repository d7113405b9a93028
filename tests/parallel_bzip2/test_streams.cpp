#include "parallel_bzip2/test_streams.hpp"

#include <bzlib.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "support/file_content.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {

Bytes mixedContent(std::size_t size, std::uint32_t seed) {
    static constexpr std::array<const char*, 8> WORDS = {
        "glimmer ", "dale ", "patch ", "mirror ", "launcher\n", "0x3141 ", "block ", "stream "};
    std::mt19937 random(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        const std::size_t length = 1000 + random() % 30000;
        switch (random() % 3) {
            case 0:
                for (const std::size_t stop = out.size() + length; out.size() < stop;) {
                    const std::string_view word = WORDS[random() % WORDS.size()];
                    out.insert(out.end(), word.begin(), word.end());
                }
                break;
            case 1:
                for (std::size_t k = 0; k < length; ++k)
                    out.push_back(static_cast<std::uint8_t>(random()));
                break;
            default:
                out.insert(out.end(), length, static_cast<std::uint8_t>(random()));
                break;
        }
    }
    out.resize(size);
    return out;
}

Bytes contentSpellingBlockMagic(std::size_t size, std::uint32_t seed) {
    // The block header's 16-bit map of used 16-byte groups (0x3141: groups 2, 3, 7, 9, 15)
    // followed by the maps of groups 2 (0x5926) and 3 (0x5359) is 0x314159265359.
    static constexpr std::array<std::uint8_t, 18> ALPHABET = {
        0x21, 0x23, 0x24, 0x27, 0x2A, 0x2D, 0x2E,        // group 2: 0101 1001 0010 0110
        0x31, 0x33, 0x36, 0x37, 0x39, 0x3B, 0x3C, 0x3F,  // group 3: 0101 0011 0101 1001
        0x70, 0x90, 0xF0};                               // groups 7, 9 and 15
    std::mt19937 random(seed);
    Bytes out;
    out.reserve(size);
    for (std::uint8_t symbol : ALPHABET) out.push_back(symbol);  // every group map as planned
    while (out.size() < size) {
        const std::uint8_t symbol = ALPHABET[random() % ALPHABET.size()];
        // Runs of four would add run-length counts, bytes outside the planned set.
        const std::size_t n = out.size();
        if (n >= 3 && out[n - 1] == symbol && out[n - 2] == symbol && out[n - 3] == symbol)
            continue;
        out.push_back(symbol);
    }
    return out;
}

Bytes libbz2Compress(ByteView plain, int level) {
    Bytes out(plain.size() + plain.size() / 100 + 600);
    auto length = static_cast<unsigned>(out.size());
    char none = 0;  // libbz2 refuses a null source even for no bytes
    char* source =
        plain.empty() ? &none : reinterpret_cast<char*>(const_cast<std::uint8_t*>(plain.data()));
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length, source,
                                 static_cast<unsigned>(plain.size()), level, 0, 0) != BZ_OK) {
        throw std::runtime_error("libbz2 compression failed");
    }
    out.resize(length);
    return out;
}

Bytes compressWithProgram(const std::string& command, ByteView plain) {
    TempDir dir;
    writeFile(dir / "plain", plain);
    const std::string line =
        command + " < '" + (dir / "plain").string() + "' > '" + (dir / "out").string() + "'";
    if (std::system(line.c_str()) != 0) throw std::runtime_error("failed: " + line);
    return readFile(dir / "out");
}

}  // namespace gdo::test
