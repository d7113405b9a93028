// Replies too large to be what they claim: downloads, mirror lists, the manifest and the
// launcher information that never end, and a patch whose header declares a size no content
// has. Each is refused at its cap, through the failure path of what was being fetched, and no
// installed file changes.
//
// The caps: a mirror list 1 MiB and the manifest 64 MiB (Patcher), a patch 1 GiB and a fresh
// file 2 GiB compressed (DownloadOptions; tests lower them), the launcher information 1 MiB, a
// fresh file's decoded size and a patch's declared new size 64 GiB (MAX_FILE_SIZE; the result
// grows only with the data its blocks deliver).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/bzip2/stream_join.hpp"
#include "codec/sha1.hpp"
#include "login/login_site.hpp"
#include "patcher/managed_file.hpp"
#include "patcher/patcher.hpp"
#include "patcher/stdout_capture.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"
#include "support/file_content.hpp"
#include "support/noise.hpp"
#include "support/scripted_tls_server.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using gdo::Bytes;
using gdo::test::ScriptedTlsServer;
using nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

using gdo::test::noise;
using gdo::test::text;

const Bytes OLD = noise(20'000, 3);
const Bytes NEW = noise(20'000, 4);
constexpr std::size_t TEST_CAP = std::size_t{1} << 20;

// A reply declaring a terabyte and sending for as long as anyone reads.
ScriptedTlsServer::Script endlessDownload() {
    return gdo::test::endlessReply("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n",
                                   text(noise(65536, 5)));
}

std::string fileIn(const gdo::test::TempDir& dir) {
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1)
        << "no temporary file is left";
    return gdo::test::fileContent(dir / "data.bin");
}

// The peak resident size of this process so far, in KiB.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
}

// A bzip2 stream of `blocks` blocks, each decoding to 850 000 bytes of "ab" from a few dozen.
Bytes decompressionBomb(std::size_t blocks) {
    Bytes plain(850'000);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = i % 2 ? 'b' : 'a';
    const Bytes block = gdo::bzip2::compress(plain, 9);
    return gdo::bzip2::joinSingleBlockStreams(std::vector<Bytes>(blocks, block), 9);
}

class OversizedReplies : public ::testing::Test {
protected:
    std::string goodBase() { return "https://" + site.authority() + "/good/"; }

    gdo::ManagedFile managedFile(const gdo::DownloadOptions& options) {
        return gdo::ManagedFile("data.bin", install.path().string(), gdo::sha1::hexDigest(NEW),
                                gdo::sha1::hexDigest(gdo::bzip2::compress(NEW)), "data.bin.bz2", {},
                                options);
    }
    gdo::DownloadOptions capped() const {
        return {.trust = {gdo::test::TestPki::shared().caFile.string()},
                .stallTimeout = 5s,
                .maxPatchBytes = TEST_CAP,
                .maxFreshBytes = TEST_CAP};
    }
    json descriptorFor(const Bytes& plainPatch, const std::string& filename) {
        return {{"filename", filename},
                {"patchHash", gdo::sha1::hexDigest(plainPatch)},
                {"compPatchHash", gdo::sha1::hexDigest(gdo::bzip2::compress(plainPatch))}};
    }

    gdo::test::AccountSite site;
    gdo::test::TempDir install;
};

TEST_F(OversizedReplies, EndlessDownloadsFailTheirMirrorAtTheCap) {
    const Bytes patch = gdo::bsdiff::create(OLD, NEW);
    site.put("good/data.bin.bz2", text(gdo::bzip2::compress(NEW)));
    site.put("good/data.patch", text(gdo::bzip2::compress(patch)));
    const json patches = {{gdo::sha1::hexDigest(OLD), descriptorFor(patch, "data.patch")}};
    for (const bool patching : {false, true}) {
        SCOPED_TRACE(patching ? "patch" : "fresh file");
        fs::remove(install / "data.bin");
        if (patching) std::ofstream(install / "data.bin", std::ios::binary) << text(OLD);
        ScriptedTlsServer endless(endlessDownload());
        const std::string endlessBase = endless.url("/");
        std::vector<std::string> mirrors = {endlessBase, goodBase()};
        gdo::ManagedFile file = managedFile(capped());
        gdo::test::StdoutCapture log;
        file.update(mirrors, &patches);
        EXPECT_THAT(log.lines(), Contains("Mirror " + endlessBase +
                                          " failed integrity checks, removing... reply body is "
                                          "larger than 1048576 bytes"));
        EXPECT_EQ(mirrors, std::vector<std::string>{goodBase()});
        EXPECT_LT(endless.bytesSent(), TEST_CAP + (std::size_t{24} << 20));
        EXPECT_EQ(fileIn(install), text(NEW));
    }
}

// A chunked body carries on past the Content-Length the same reply declared; what a mirror sends
// beyond its declared length counts against it, even where the whole is the published file.
TEST_F(OversizedReplies, BodyPastItsDeclaredLengthFailsTheMirror) {
    const std::string compressed = text(gdo::bzip2::compress(NEW));
    site.put("good/data.bin.bz2", compressed);
    const std::size_t declared = compressed.size() - 100;
    std::string chunked;
    for (std::size_t at = 0; at < compressed.size(); at += 4096) {
        const std::string piece = compressed.substr(at, 4096);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    ScriptedTlsServer overlong(gdo::test::fixedReply(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: " +
        std::to_string(declared) + "\r\nConnection: close\r\n\r\n" + chunked + "0\r\n\r\n"));
    std::vector<std::string> mirrors = {overlong.url("/"), goodBase()};
    gdo::test::StdoutCapture log;
    managedFile(capped()).update(mirrors);
    EXPECT_THAT(log.lines(),
                ::testing::ElementsAre("File did not exist, downloading fresh...",
                                       "Mirror " + overlong.url("/") +
                                           " failed integrity checks, removing... Reply is longer "
                                           "than its Content-Length of " +
                                           std::to_string(declared) + " bytes"));
    EXPECT_EQ(mirrors, std::vector<std::string>{goodBase()});
    EXPECT_EQ(fileIn(install), text(NEW));
}

// A mirror trickling a small body that decompresses to far more than any file. It fails the
// compressed hash, and nothing of it may be decoded into memory before that check.
TEST_F(OversizedReplies, DecompressionBombFromAMirrorDoesNotFillMemory) {
    const std::string bomb = text(decompressionBomb(1600));  // 1.27 GiB
    ASSERT_LT(bomb.size(), std::size_t{256} << 10);
    ScriptedTlsServer trickling([&bomb](ScriptedTlsServer::Connection& connection) {
        if (!connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bomb.size()) +
                             "\r\n\r\n"))
            return;
        for (std::size_t at = 0; at < bomb.size(); at += 2048) {
            if (!connection.send(bomb.substr(at, 2048))) return;
            std::this_thread::sleep_for(20ms);
        }
    });
    site.put("good/data.bin.bz2", text(gdo::bzip2::compress(NEW)));
    const std::string bombBase = trickling.url("/");
    std::vector<std::string> mirrors = {bombBase, goodBase()};
    gdo::ManagedFile file = managedFile(capped());
    const long before = peakResidentKiB();
    gdo::test::StdoutCapture log;
    file.update(mirrors);
    EXPECT_LT(peakResidentKiB() - before, 512 * 1024) << "KiB taken by the bomb";
    EXPECT_THAT(log.lines(), Contains(::testing::StartsWith(
                                 "Mirror " + bombBase + " failed integrity checks, removing... ")));
    EXPECT_EQ(mirrors, std::vector<std::string>{goodBase()});
    EXPECT_EQ(fileIn(install), text(NEW));
}

// A published stream (its compressed hash matches) that decodes to more than a file may hold:
// decoding stops at the cap, the mirror is dropped, and nothing of it stays on the disk.
TEST_F(OversizedReplies, PublishedBombStopsDecodingAtTheFileSizeCap) {
    const Bytes bomb = decompressionBomb(100);  // 85 MB
    site.put("bomb/data.bin.bz2", text(bomb));
    const std::string bombBase = "https://" + site.authority() + "/bomb/";
    std::vector<std::string> mirrors = {bombBase};
    gdo::DownloadOptions options = capped();
    options.maxFileBytes = TEST_CAP;
    gdo::ManagedFile file("data.bin", install.path().string(), gdo::sha1::hexDigest(NEW),
                          gdo::sha1::hexDigest(bomb), "data.bin.bz2", {}, options);
    gdo::test::StdoutCapture log;
    file.update(mirrors);
    EXPECT_THAT(log.lines(), Contains("Mirror " + bombBase +
                                      " failed integrity checks, removing... Decompressed fresh "
                                      "file is larger than 1048576 bytes"));
    EXPECT_TRUE(mirrors.empty());
    EXPECT_TRUE(fs::is_empty(install.path())) << "nothing is left";
}

TEST_F(OversizedReplies, EndlessMirrorListAndManifestFailTheirFetch) {
    ::setenv("PATCHER_BASE", install.path().c_str(), 1);
    site.put("mirrors.txt", json::array({goodBase()}).dump());
    site.put("content/patchmanifest.txt", "{}");
    ScriptedTlsServer endless(endlessDownload());
    const gdo::Endpoints endpoints = site.endpoints();
    gdo::PatchSources sources = gdo::PatchSources::of(endpoints);
    {
        SCOPED_TRACE("primary mirror list");
        sources.primaryMirrorListUrl = endless.url("/api/mirrors");
        gdo::test::StdoutCapture log;
        const gdo::Patcher patcher(sources);
        EXPECT_EQ(patcher.mirrors(), std::vector<std::string>{goodBase()});
        EXPECT_THAT(log.lines(), Contains("Obtained 1 mirrors from backup remote server."));
    }
    {
        SCOPED_TRACE("manifest");
        sources.manifestUrl = endless.url("/content/patchmanifest.txt");
        gdo::test::StdoutCapture log;
        EXPECT_THROW(gdo::Patcher{sources}, gdo::Error);
        EXPECT_LT(endless.bytesSent(), gdo::Patcher::MAX_MANIFEST_BYTES + (std::size_t{24} << 20));
    }
    EXPECT_TRUE(fs::is_empty(install.path())) << "nothing is written";
    ::unsetenv("PATCHER_BASE");
}

TEST_F(OversizedReplies, EndlessLauncherInformationIsAFailedFetch) {
    using namespace gdo::messagetypes;
    ScriptedTlsServer endless(endlessDownload());
    gdo::Endpoints endpoints = site.endpoints();
    endpoints.download = {"127.0.0.1", endless.port()};
    gdo::test::LoginRun run(site, {.version = "1.2.6", .endpoints = endpoints});
    run.expect(json::array({LAUNCHER_STATUS, ""}));
    run.expect(json::array({LAUNCHER_STATUS, gdo::localizer::UnableToCheckForUpdates}));
    run.expect(json::array({LAUNCHER_STATUS, gdo::localizer::GUI_CheckingForUpdates}));
    EXPECT_LT(endless.bytesSent(), std::size_t{32} << 20);
}

TEST_F(OversizedReplies, PatchDeclaringASizeNoContentHasEndsTheRunUntouched) {
    const Bytes genuine = gdo::bsdiff::create(OLD, NEW);
    // The header's new size sits in bytes 24 to 31, sign and magnitude, least significant first.
    const auto declaring = [&](std::uint64_t newSize) {
        Bytes patch = genuine;
        for (std::size_t i = 0; i < 8; ++i)
            patch[24 + i] = static_cast<std::uint8_t>(newSize >> (8 * i));
        return patch;
    };
    const struct {
        const char* what;
        Bytes patch;
    } cases[] = {
        {"past the cap", declaring(std::uint64_t{1} << 62)},
        {"at the cap, with blocks holding far less", declaring(gdo::MAX_FILE_SIZE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        site.put("good/data.patch", text(gdo::bzip2::compress(c.patch)));
        std::ofstream(install / "data.bin", std::ios::binary | std::ios::trunc) << text(OLD);
        const json patches = {{gdo::sha1::hexDigest(OLD), descriptorFor(c.patch, "data.patch")}};
        std::vector<std::string> mirrors = {goodBase()};
        gdo::ManagedFile file = managedFile(capped());
        gdo::test::StdoutCapture log;
        EXPECT_THROW(file.update(mirrors, &patches), gdo::bsdiff::PatchError);
        EXPECT_EQ(fileIn(install), text(OLD));
    }
}

}  // namespace
