// Mirrors that misbehave in the middle of a download: a stall, a reset, a body shorter or
// longer than its Content-Length. Each fails that mirror's attempt alone: the mirror is dropped,
// the next one supplies the file, and the installed file changes only to its expected content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/sha1.hpp"
#include "patcher/managed_file.hpp"
#include "patcher/stdout_capture.hpp"
#include "support/dev_server.hpp"
#include "support/file_content.hpp"
#include "support/noise.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using gdo::Bytes;
using nlohmann::json;
using ::testing::Contains;
using ::testing::StartsWith;
using namespace std::chrono_literals;

using gdo::test::noise;
using gdo::test::text;

const Bytes OLD = noise(40'000, 1);
const Bytes NEW = noise(40'000, 2);
const std::string PATCH_FILE = "data.bin_old_to_new.patch.bin";

// Two mirrors on one dev server, /good/ and /bad/, serving the same release: the fresh file
// and the patch from OLD to NEW.
class HostileMirror : public ::testing::Test {
protected:
    HostileMirror() {
        patch = gdo::bsdiff::create(OLD, NEW);
        for (const char* mirror : {"good", "bad"}) {
            site.put(std::string(mirror) + "/data.bin.bz2", text(gdo::bzip2::compress(NEW)));
            site.put(std::string(mirror) + "/" + PATCH_FILE, text(gdo::bzip2::compress(patch)));
        }
    }

    std::string base(const std::string& mirror) { return site.url("/" + mirror + "/"); }

    json descriptor() const {
        return {{"filename", PATCH_FILE},
                {"patchHash", gdo::sha1::hexDigest(patch)},
                {"compPatchHash", gdo::sha1::hexDigest(gdo::bzip2::compress(patch))}};
    }

    // Runs the update of data.bin, installed with `installed` or absent, against `mirrors`;
    // returns the lines it logged.
    std::vector<std::string> update(const std::optional<Bytes>& installed,
                                    std::vector<std::string>& mirrors) {
        if (installed) {
            std::ofstream(install / "data.bin", std::ios::binary) << text(*installed);
        }
        const json patches = {{gdo::sha1::hexDigest(OLD), descriptor()}};
        gdo::ManagedFile file(
            "data.bin", install.path().string(), gdo::sha1::hexDigest(NEW),
            gdo::sha1::hexDigest(gdo::bzip2::compress(NEW)), "data.bin.bz2", {},
            {.trust = {gdo::test::TestPki::shared().caFile.string()}, .stallTimeout = 1s});
        gdo::test::StdoutCapture log;
        file.update(mirrors, &patches);
        return log.lines();
    }

    // The installed file's content; the directory must hold nothing else.
    std::string installedContent() {
        EXPECT_EQ(std::distance(fs::directory_iterator(install.path()), {}), 1)
            << "no temporary file is left";
        return gdo::test::fileContent(install / "data.bin");
    }

    gdo::test::DevServer site;
    gdo::test::TempDir install;
    Bytes patch;
};

const struct Misbehaviour {
    const char* what;
    json fault;
} MISBEHAVIOURS[] = {
    {"stalls mid-body", {{"stall_after_bytes", 1000}}},
    {"resets mid-body", {{"reset_after_bytes", 1000}}},
    {"sends less than its Content-Length", {{"bad_content_length", "10000000"}}},
    {"sends more than its Content-Length", {{"bad_content_length", "1000"}}},
};

TEST_F(HostileMirror, MidBodyFaultsFailThatMirrorAloneForFreshFilesAndPatches) {
    for (const auto& [what, fault] : MISBEHAVIOURS) {
        for (const bool patching : {false, true}) {
            SCOPED_TRACE(std::string(what) + (patching ? ", patching" : ", fresh download"));
            site.setFaults({{"/bad/", fault}});
            fs::remove(install / "data.bin");
            std::vector<std::string> mirrors = {base("bad"), base("good")};
            const auto started = std::chrono::steady_clock::now();
            const auto lines = update(patching ? std::optional(OLD) : std::nullopt, mirrors);
            EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
            EXPECT_THAT(lines, Contains(StartsWith("Mirror " + base("bad") +
                                                   " failed integrity checks, removing... ")));
            EXPECT_THAT(lines, Contains(patching ? "Patched file."
                                                 : "File did not exist, downloading fresh..."));
            EXPECT_EQ(mirrors, std::vector<std::string>{base("good")});
            EXPECT_EQ(installedContent(), text(NEW));
        }
    }
}

TEST_F(HostileMirror, WhenEveryMirrorMisbehavesTheInstalledFileStaysAsItWas) {
    for (const auto& [what, fault] : MISBEHAVIOURS) {
        SCOPED_TRACE(what);
        site.setFaults({{"/bad/", fault}, {"/good/", fault}});
        std::vector<std::string> mirrors = {base("bad"), base("good")};
        const auto lines = update(OLD, mirrors);
        EXPECT_THAT(lines, Contains("Patching failed! Downloading fresh..."));
        EXPECT_TRUE(mirrors.empty());
        EXPECT_EQ(installedContent(), text(OLD));
    }
}

}  // namespace
