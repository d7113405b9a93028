// Replaces a managed file with SIZE bytes of 'N' through the managed file's own writer, telling
// its parent "half" once half of them are written. Modes: "finish" completes the replacement;
// "slow" writes the second half slowly, to be killed meanwhile; "limit" runs into a file size
// limit half-way, so the write fails.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "patcher/managed_file.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: gdo-managed-write-probe finish|slow|limit INSTALL_BASE NAME SIZE\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::size_t size = std::stoul(argv[4]);
    constexpr std::size_t PIECE = 64 * 1024;
    if (mode == "limit") {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{size / 2 + PIECE / 2, size / 2 + PIECE / 2};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    try {
        const gdo::ManagedFile file(argv[3], argv[2]);
        std::optional<gdo::AtomicFileWriter> writer = file.getFileForWriting();
        if (!writer) return 3;
        const gdo::Bytes piece(PIECE, 'N');
        std::size_t written = 0;
        for (; written < size / 2; written += PIECE) writer->write(piece);
        std::printf("half\n");
        std::fflush(stdout);
        for (; written < size; written += PIECE) {
            writer->write(piece);
            if (mode == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        writer->commit();
        std::printf("done\n");
        return 0;
    } catch (const std::exception& failure) {
        std::printf("failed: %s\n", failure.what());
        return 4;
    }
}
