#include "codec/codec_test_data.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <random>

extern char** environ;

namespace gdo::test {

Bytes randomBytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator() >> 56U);
    return bytes;
}

Bytes textLikeBytes(std::size_t size, std::uint64_t seed) {
    static constexpr std::string_view WORDS[] = {"the ", "patch ",   "mirror ",  "file ",
                                                 "of ",  "a ",       "release ", "hash ",
                                                 "\n",   "glimmer ", "dale ",    "{}; "};
    std::mt19937_64 generator(seed);
    Bytes bytes;
    bytes.reserve(size + 16);
    while (bytes.size() < size) {
        const std::string_view word = WORDS[generator() % std::size(WORDS)];
        bytes.insert(bytes.end(), word.begin(), word.end());
    }
    bytes.resize(size);
    return bytes;
}

Bytes editedCopy(const Bytes& base, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    Bytes out;
    out.reserve(base.size() + base.size() / 8);
    std::size_t at = 0;
    while (at < base.size()) {
        const std::size_t keep =
            std::min<std::size_t>(base.size() - at, 1000 + generator() % 20000);
        const auto start = out.size();
        out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(at),
                   base.begin() + static_cast<std::ptrdiff_t>(at + keep));
        // Changed constants every so often, as shifted addresses in an executable.
        for (std::size_t i = start; i < out.size(); i += 50 + generator() % 400) ++out[i];
        at += keep;
        switch (generator() % 4) {
            case 0: {  // insertion
                const Bytes inserted = randomBytes(generator() % 3000, generator());
                out.insert(out.end(), inserted.begin(), inserted.end());
                break;
            }
            case 1:  // deletion
                at += generator() % 2000;
                break;
            case 2: {  // a block copied from elsewhere
                const std::size_t from = generator() % base.size();
                const std::size_t length =
                    std::min<std::size_t>(base.size() - from, generator() % 5000);
                out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(from),
                           base.begin() + static_cast<std::ptrdiff_t>(from + length));
                break;
            }
            default:
                break;
        }
    }
    return out;
}

int runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace gdo::test
