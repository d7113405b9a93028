#include "patch_commands.hpp"

#include "codec/bsdiff/bsdiff.hpp"
#include "patcher/atomic_file_writer.hpp"
#include "patcher/readable_file.hpp"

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

}  // namespace

void run(const MakePatch& command) {
    writeWholeFile(command.patchFile,
                   bsdiff::create(readWholeFile(command.oldFile), readWholeFile(command.newFile)));
}

void run(const ApplyPatch& command) {
    writeWholeFile(command.newFile,
                   bsdiff::apply(readWholeFile(command.oldFile), readWholeFile(command.patchFile)));
}

}  // namespace gdo::release
