// Lowers its limit on open files to LIMIT, then writes COUNT new files GAME/file-N.bin (content
// "file N") through writers with their temporary files in STAGING, and prints how many of them
// waited under a name in STAGING ("named N") before they were put in place together, and how many
// could not be put in place ("failed N").
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "common/bytes.hpp"
#include "platform/atomic_file.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: gdo-unnamed-share-probe LIMIT STAGING GAME COUNT\n";
        return 2;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::stoul(argv[1]);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
    const std::filesystem::path staging = argv[2];
    const std::filesystem::path game = argv[3];
    std::vector<gdo::AtomicFileWriter> writers;
    for (int i = 0; i < std::stoi(argv[4]); ++i) {
        writers.emplace_back(game / ("file-" + std::to_string(i) + ".bin"),
                             gdo::AtomicFileWriter::CheckedFolder{&staging});
        writers.back().write(gdo::toBytes("file " + std::to_string(i)));
        writers.back().finishWriting();
    }
    const auto named = std::distance(std::filesystem::directory_iterator(staging),
                                     std::filesystem::directory_iterator());
    std::size_t failed = 0;
    for (const std::exception_ptr& failure : gdo::AtomicFileWriter::commitTogether(writers))
        failed += failure ? 1U : 0U;
    std::printf("named %ld\nfailed %zu\n", static_cast<long>(named), failed);
    return 0;
}
