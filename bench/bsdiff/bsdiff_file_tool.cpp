// gdo-bsdiff-file: the codec's create and apply between files, in the argument order of the
// classic command-line tools, so a benchmark can time both side by side.
//   gdo-bsdiff-file create OLD NEW PATCH
//   gdo-bsdiff-file apply OLD NEW PATCH
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "codec/bsdiff.hpp"

namespace {

gdo::Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(in.tellg());
    in.seekg(0);
    gdo::Bytes bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        throw std::runtime_error("cannot read " + path);
    }
    return bytes;
}

void writeFile(const std::string& path, const gdo::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s create|apply OLD NEW PATCH\n", argv[0]);
        return 2;
    }
    const std::string_view mode = argv[1];
    try {
        if (mode == "create") {
            writeFile(argv[4], gdo::bsdiff::create(readFile(argv[2]), readFile(argv[3])));
        } else if (mode == "apply") {
            writeFile(argv[3], gdo::bsdiff::apply(readFile(argv[2]), readFile(argv[4])));
        } else {
            std::fprintf(stderr, "unknown mode %s\n", argv[1]);
            return 2;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
