// gdo-bsdiff-file: the codec's create and apply between files, in the argument order of the
// classic command-line tools, so a benchmark can time both side by side.
//   gdo-bsdiff-file create OLD NEW PATCH
//   gdo-bsdiff-file apply OLD NEW PATCH
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "codec/bsdiff/bsdiff.hpp"

namespace {

// A file mapped read-only, its pages read in at once: the codec looks at its inputs in place
// instead of copying them into fresh memory first.
class MappedFile {
public:
    explicit MappedFile(const char* path) {
        const int fd = ::open(path, O_RDONLY);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            if (fd >= 0) ::close(fd);
            throw std::runtime_error(std::string("cannot open ") + path);
        }
        size_ = static_cast<std::size_t>(info.st_size);
        if (size_ > 0) {
            void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (mapped == MAP_FAILED) {
                ::close(fd);
                throw std::runtime_error(std::string("cannot read ") + path);
            }
            data_ = static_cast<const std::uint8_t*>(mapped);
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    gdo::ByteView bytes() const { return {data_, size_}; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The new file, written as the patch is applied, as the launcher writes a patched file.
class OutputFile : public gdo::bsdiff::ContentSink {
public:
    explicit OutputFile(const char* path)
        : path_(path), fd_(::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
        if (fd_ < 0) throw std::runtime_error(std::string("cannot create ") + path);
    }
    ~OutputFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(gdo::ByteView bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (put <= 0) throw std::runtime_error(std::string("cannot write ") + path_);
            done += static_cast<std::size_t>(put);
        }
    }
    void restart() override {
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
            throw std::runtime_error(std::string("cannot rewrite ") + path_);
    }
    void close() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) throw std::runtime_error(std::string("cannot write ") + path_);
    }

private:
    const char* path_;
    int fd_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s create|apply OLD NEW PATCH\n", argv[0]);
        return 2;
    }
    const std::string_view mode = argv[1];
    try {
        if (mode == "create") {
            OutputFile patch(argv[4]);
            const MappedFile oldFile(argv[2]);
            const MappedFile newFile(argv[3]);
            patch.write(gdo::bsdiff::create(oldFile.bytes(), newFile.bytes()));
            patch.close();
        } else if (mode == "apply") {
            OutputFile result(argv[3]);
            const MappedFile oldFile(argv[2]);
            const MappedFile patch(argv[4]);
            gdo::bsdiff::apply(oldFile.bytes(), patch.bytes(), result);
            result.close();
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
