#include "patch_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "codec/bsdiff/bsdiff.hpp"
#include "common/bytes.hpp"
#include "patcher/old_file_content.hpp"
#include "platform/atomic_file.hpp"
#include "platform/readable_file.hpp"

namespace gdo::release {
namespace {

Bytes readWholeFile(const std::string& path) {
    return ReadableFile(path).readAll();
}

void writeWholeFile(const std::string& path, ByteView bytes) {
    AtomicFileWriter file(path);
    file.write(bytes);
    file.commit();
}

// Writes the content it is given to a file's temporary copy, which takes the file's place at
// `commit`.
class FileReplacement : public bsdiff::ContentSink {
public:
    explicit FileReplacement(std::string path) : path_(std::move(path)) {}
    void write(ByteView piece) override {
        if (!file_) file_.emplace(path_);
        file_->write(piece);
    }
    void restart() override { file_.reset(); }
    void commit() {
        if (!file_) file_.emplace(path_);
        file_->commit();
    }

private:
    std::string path_;
    std::optional<AtomicFileWriter> file_;
};

}  // namespace

void run(const MakePatch& command) {
    writeWholeFile(command.patchFile,
                   bsdiff::create(readWholeFile(command.oldFile), readWholeFile(command.newFile)));
}

// The new content goes to the new file's temporary copy as it is made, and the old file is read
// where the patch needs it, so neither is held whole.
void run(const ApplyPatch& command) {
    FileReplacement replacement(command.newFile);
    OldFileContent oldContent{ReadableFile(command.oldFile)};
    bsdiff::apply(oldContent, readWholeFile(command.patchFile), replacement);
    replacement.commit();
}

}  // namespace gdo::release
