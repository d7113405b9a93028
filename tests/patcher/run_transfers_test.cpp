// How the patch run's transfers use the network: kept-alive connections and one trust store for
// the whole run, and a floor on speed that makes a trickling mirror give way to the next.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "file_mirror.hpp"
#include "install_base.hpp"
#include "net/shared_connections.hpp"
#include "patcher/fetch_ahead.hpp"
#include "patcher/managed_file.hpp"
#include "patcher/patcher.hpp"
#include "published_content.hpp"
#include "stdout_capture.hpp"
#include "support/scripted_tls_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"

namespace gdo {
namespace {

using namespace std::chrono_literals;
using test::FileMirror;
using test::InstallBase;
using test::PublishedFile;
using test::ScriptedTlsServer;
using test::StdoutCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

const net::TrustStore TEST_TRUST{test::TestPki::shared().caFile.string()};

// Files are fetched side by side, each transfer slot keeping its connection.
TEST(RunTransfers, AWholeRunComesOnAtMostOneConnectionPerTransferSlot) {
    FileMirror server;
    nlohmann::json manifest = nlohmann::json::object();
    for (const std::string name : {"a.bin", "b.bin", "c/d.bin"}) {
        const auto file = PublishedFile::of(toBytes("content of " + name));
        server.put(name, file.compressed);
        manifest[name] = {{"hash", file.hash}, {"compHash", file.compHash}};
    }
    server.put("mirrors.json", toBytes(nlohmann::json::array({server.base()}).dump()));
    server.put("manifest.json", toBytes(manifest.dump()));
    const InstallBase install;

    StdoutCapture out;
    Patcher patcher({.primaryMirrorListUrl = server.base() + "mirrors.json",
                     .backupMirrorListUrl = server.base() + "none.json",
                     .manifestUrl = server.base() + "manifest.json",
                     .defaultMirror = server.base(),
                     .trust = TEST_TRUST});
    patcher.Patch();

    EXPECT_EQ(test::readFile(install / "c/d.bin"), toBytes("content of c/d.bin"));
    EXPECT_EQ(server.requests().size(), 5U);
    EXPECT_LE(server.connections(), FetchAhead::TRANSFERS_AHEAD + 1);
}

TEST(RunTransfers, TheSharedTrustStoreStillRefusesAnUnknownAuthority) {
    FileMirror server;
    const auto file = PublishedFile::of(toBytes("content"));
    server.put("a.bin", file.compressed);
    const InstallBase install;
    // The system's authorities alone: the test CA is not among them.
    const auto systemOnly = std::make_shared<net::SharedConnections>(net::TrustStore{});
    std::vector<std::string> urls{server.base()};

    StdoutCapture out;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ManagedFile(std::string("a.bin"), (install / "").string(), file.hash, file.compHash, {}, {},
                    {.trust = {}, .connections = systemOnly})
            .update(urls);
    }

    const Lines lines = out.lines();
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_THAT(lines[1], HasSubstr("Mirror " + server.base() + " failed integrity checks"));
    EXPECT_THAT(lines[1], HasSubstr("certificate"));
    EXPECT_FALSE(std::filesystem::exists(install / "a.bin"));
    EXPECT_THAT(server.requests(), ::testing::IsEmpty());
}

// A body held in memory, spilled to disk on its first byte or in its middle: the same lines, the
// same progress, the same file, and nothing left beside it.
TEST(RunTransfers, ASpilledBodyInstallsAsAHeldOneAndLeavesNothingBehind) {
    const auto file = PublishedFile::of(test::noise(1'500'000, 9));
    FileMirror mirror;
    mirror.put("data.bin", file.compressed);
    std::optional<std::vector<int>> heldReports;
    for (const std::size_t inMemory :
         {std::size_t{8} << 20, std::size_t{0}, std::size_t{700'000}}) {
        SCOPED_TRACE(inMemory);
        const InstallBase install;
        std::vector<std::string> urls{mirror.base()};
        std::vector<int> reports;
        StdoutCapture out;
        ManagedFile("data.bin", (install / "").string(), file.hash, file.compHash, {},
                    [&](int percent) { reports.push_back(percent); },
                    {.trust = TEST_TRUST, .freshInMemoryBytes = inMemory})
            .update(urls);
        EXPECT_THAT(out.lines(), ElementsAre("File did not exist, downloading fresh..."));
        EXPECT_EQ(test::readFile(install / "data.bin"), file.plain);
        EXPECT_EQ(reports.size(), 4U);  // three reads of 512000 bytes and the final 100
        if (!heldReports) heldReports = reports;
        EXPECT_EQ(reports, *heldReports);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install / ""), {}), 1);
    }
}

// A reply that sends `body` in pieces of `piece` bytes, one every `interval`.
ScriptedTlsServer::Script paced(Bytes body, std::size_t piece, std::chrono::milliseconds interval) {
    return [body = std::move(body), piece, interval](ScriptedTlsServer::Connection& connection) {
        if (!connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n")) {
            return;
        }
        for (std::size_t at = 0; at < body.size(); at += piece) {
            const std::size_t length = std::min(piece, body.size() - at);
            if (!connection.send(asText(ByteView(body).subspan(at, length)))) return;
            std::this_thread::sleep_for(interval);
        }
    };
}

struct PaceCase {
    const char* name;
    std::size_t piece;
    bool givesWay;
};

void PrintTo(const PaceCase& pace, std::ostream* out) {
    *out << pace.name;
}

class SpeedFloor : public ::testing::TestWithParam<PaceCase> {};

TEST_P(SpeedFloor, ATricklingMirrorGivesWayToTheNextAndAnHonestOneFinishes) {
    const PaceCase& pace = GetParam();
    const auto file = PublishedFile::of(test::noise(6000, 7));
    // 10 pieces a second: 10 bytes a second trickle, 2,560 bytes a second pass a floor of 1,024.
    ScriptedTlsServer slow(paced(file.compressed, pace.piece, 100ms));
    FileMirror next;
    next.put("data.bin", file.compressed);
    const InstallBase install;
    std::vector<std::string> urls{slow.url("/"), next.base()};

    StdoutCapture out;
    ManagedFile("data.bin", (install / "").string(), file.hash, file.compHash, {}, {},
                {.trust = TEST_TRUST, .minBytesPerSecond = 1024, .slowWindow = 1s})
        .update(urls);

    EXPECT_EQ(test::readFile(install / "data.bin"), file.plain);
    if (pace.givesWay) {
        EXPECT_THAT(out.lines(),
                    ElementsAre("File did not exist, downloading fresh...",
                                "Mirror " + slow.url("/") +
                                    " failed integrity checks, removing... fewer than 1024 bytes "
                                    "a second received over 1 s"));
        EXPECT_THAT(next.requests(), ElementsAre("data.bin"));
    } else {
        EXPECT_THAT(out.lines(), ElementsAre("File did not exist, downloading fresh..."));
        EXPECT_THAT(next.requests(), ::testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Paces, SpeedFloor,
                         ::testing::Values(PaceCase{"Trickling", 1, true},
                                           PaceCase{"SlowButHonest", 256, false}));

}  // namespace
}  // namespace gdo
