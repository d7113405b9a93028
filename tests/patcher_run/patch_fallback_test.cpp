// gdo-patch given patches that pass both their hashes but are no way to the new content: one
// that does not fit the installed content falls back to a fresh download, one that cannot even
// be decoded ends the run.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/bzip2/bzip2.hpp"
#include "patcher_run/gdo_patch_runner.hpp"
#include "session/site.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

const std::string INSTALLED = "old";  // three bytes
const std::string CURRENT = "the current item";

struct Triple {
    std::int64_t diff;
    std::int64_t extra;
    std::int64_t seek;
};

// The eight bytes of a BSDIFF40 number: magnitude little-endian, sign in the top bit.
std::string signMagnitude(std::int64_t value) {
    std::uint64_t magnitude =
        value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
    std::string bytes(8, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(magnitude & 0xFF);
        magnitude >>= 8;
    }
    if (value < 0) bytes[7] = static_cast<char>(bytes[7] | 0x80);
    return bytes;
}

std::string compressed(const std::string& plain) {
    const Bytes packed = bzip2::compress(Bytes(plain.begin(), plain.end()));
    return {packed.begin(), packed.end()};
}

// A well-formed BSDIFF40 patch of one control triple, its diff and extra bytes all zero but for
// the extra bytes, which are `extra`.
std::string patchOf(const Triple& triple, std::int64_t newSize, const std::string& extra) {
    const std::string control = compressed(
        signMagnitude(triple.diff) + signMagnitude(triple.extra) + signMagnitude(triple.seek));
    const std::string diff = compressed(std::string(static_cast<std::size_t>(triple.diff), '\0'));
    return "BSDIFF40" + signMagnitude(static_cast<std::int64_t>(control.size())) +
           signMagnitude(static_cast<std::int64_t>(diff.size())) + signMagnitude(newSize) +
           control + diff + compressed(extra);
}

struct PatchCase {
    const char* what;
    std::string patch;  // plain; served compressed, with both hashes right
    int exitStatus;
    std::string linesAfterLocated;
};

const std::string PREAMBLE =
    "Obtaining available mirrors...\nObtained 1 mirrors from remote "
    "server.\nUpdating file 1 of 2, pack/item.bin...\n"
    "Patch located! Patching...\n";
const std::string FALLBACK =
    "Patching failed! Downloading fresh...\n"
    "Updating file 2 of 2, zz.txt...\n"
    "File did not exist, downloading fresh...\n";

TEST(PatchFallback, PatchNotFittingTheInstalledContentIsAPatchingFailure) {
    const auto size = static_cast<std::int64_t>(CURRENT.size());
    const PatchCase cases[] = {
        {"reads past the installed content", patchOf({size, 0, 0}, size, ""), 0, FALLBACK},
        {"seeks before the installed content", patchOf({0, size, -4}, size, CURRENT), 0, FALLBACK},
        {"seeks past the installed content", patchOf({0, size, 4}, size, CURRENT), 0, FALLBACK},
        {"cannot be decoded", "BSDIFF40 and nothing that makes sense after it", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Site site;
        site.putPrimaryMirrors({site.server().url("/patches/")});
        nlohmann::json manifest = site.publish({{"pack/item.bin", CURRENT}, {"zz.txt", "last"}});
        const std::string served = compressed(c.patch);
        site.put("patches/pack/item.patch", served);
        manifest["pack/item.bin"]["patches"][sha1Hex(INSTALLED)] = {
            {"filename", "pack/item.patch"},
            {"patchHash", sha1Hex(c.patch)},
            {"compPatchHash", sha1Hex(served)}};
        site.putManifest(manifest);
        TempDir install;
        std::filesystem::create_directories(install / "pack");
        std::ofstream(install / "pack/item.bin") << INSTALLED;

        const PatchRun run = runGdoPatch(site.server(), install.path(), install.path().string());

        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors;
        EXPECT_EQ(run.output, PREAMBLE + c.linesAfterLocated);
        const bool fellBack = c.exitStatus == 0;
        EXPECT_EQ(readText(install / "pack/item.bin"), fellBack ? CURRENT : INSTALLED);
        EXPECT_EQ(std::filesystem::exists(install / "zz.txt"), fellBack);
        if (!fellBack) {
            EXPECT_NE(run.errors.find("gdo::bsdiff::PatchError"), std::string::npos) << run.errors;
        }
    }
}

}  // namespace
}  // namespace gdo::test
