// Every endpoint refuses a server whose certificate names another host (or names the host in its
// Common Name only), has expired, is signed by itself or comes from an authority outside the
// trust store, before a request reaches it, and the refusal takes that endpoint's own failure
// path. The same server with a trusted certificate passes, so each refusal is the certificate's
// doing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

#include "codec/bzip2/bzip2.hpp"
#include "codec/sha1.hpp"
#include "hostile_pki.hpp"
#include "login/login_site.hpp"
#include "patcher/managed_file.hpp"
#include "patcher/patcher.hpp"
#include "patcher/stdout_capture.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"
#include "support/file_content.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_test_server.hpp"

namespace {

namespace fs = std::filesystem;
using gdo::test::HostilePki;
using nlohmann::json;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

const std::string CONTENT = "the game's data";
const gdo::Bytes COMPRESSED = gdo::bzip2::compress(gdo::toBytes(CONTENT));

// Everything the patcher fetches, on one HTTPS server with the certificate of `pki`; counts the
// requests that reached it.
class ContentServer {
public:
    explicit ContentServer(const gdo::test::TestPki& pki) : server_(pki) {
        serve("/api/mirrors", json::array({"https://mirror.example/listed/"}).dump());
        serve("/mirrors.txt", json::array({"https://mirror.example/listed/"}).dump());
        serve("/content/patchmanifest.txt", "{}");
        serve("/patches/data.bin.bz2", {COMPRESSED.begin(), COMPRESSED.end()});
        server_.start();
    }
    std::string url(const std::string& path) const { return server_.url(path); }
    int requests() const { return requests_; }

private:
    void serve(const std::string& path, std::string body) {
        server_.http().Get(path, [this, body](const httplib::Request&, httplib::Response& reply) {
            ++requests_;
            reply.set_content(body, "application/octet-stream");
        });
    }
    gdo::test::TlsTestServer server_;
    std::atomic<int> requests_{0};
};

const gdo::net::TrustStore TRUST{HostilePki::shared().trustedCa.string()};

class Trust : public ::testing::Test {
protected:
    Trust() { ::setenv("PATCHER_BASE", install.path().c_str(), 1); }
    ~Trust() override { ::unsetenv("PATCHER_BASE"); }

    gdo::test::TempDir install;
    ContentServer trusted{HostilePki::shared().good().pki};
};

TEST_F(Trust, MirrorListsFromARefusedServerFallBackToTheDefaultMirror) {
    for (const auto& kind : HostilePki::shared().kinds) {
        SCOPED_TRACE(kind.name);
        ContentServer server(kind.pki);
        gdo::test::StdoutCapture log;
        const gdo::Patcher patcher({server.url("/api/mirrors"), server.url("/mirrors.txt"),
                                    trusted.url("/content/patchmanifest.txt"),
                                    "https://mirror.example/default/", TRUST});
        if (kind.trusted) {
            EXPECT_THAT(log.lines(), Contains("Obtained 1 mirrors from remote server."));
            EXPECT_EQ(patcher.mirrors(),
                      std::vector<std::string>{"https://mirror.example/listed/"});
        } else {
            EXPECT_THAT(
                log.lines(),
                Contains("Unable to obtain remote mirror list! Using local backup instead."));
            EXPECT_EQ(patcher.mirrors(),
                      std::vector<std::string>{"https://mirror.example/default/"});
            EXPECT_EQ(server.requests(), 0);
        }
    }
}

TEST_F(Trust, ManifestFromARefusedServerFailsTheInitialisation) {
    for (const auto& kind : HostilePki::shared().kinds) {
        SCOPED_TRACE(kind.name);
        ContentServer server(kind.pki);
        const gdo::PatchSources sources{trusted.url("/api/mirrors"), trusted.url("/mirrors.txt"),
                                        server.url("/content/patchmanifest.txt"),
                                        "https://mirror.example/default/", TRUST};
        gdo::test::StdoutCapture log;
        if (kind.trusted) {
            EXPECT_NO_THROW(gdo::Patcher{sources});
        } else {
            EXPECT_THROW(gdo::Patcher{sources}, gdo::Error);
            EXPECT_EQ(server.requests(), 0);
        }
    }
}

TEST_F(Trust, DownloadFromARefusedMirrorRemovesThatMirror) {
    for (const auto& kind : HostilePki::shared().kinds) {
        SCOPED_TRACE(kind.name);
        fs::remove(install / "data.bin");
        ContentServer server(kind.pki);
        std::vector<std::string> mirrors = {server.url("/patches/"), trusted.url("/patches/")};
        gdo::ManagedFile file(
            "data.bin", install.path().string(), gdo::sha1::hexDigest(gdo::toBytes(CONTENT)),
            gdo::sha1::hexDigest(COMPRESSED), "data.bin.bz2", {}, {.trust = TRUST});
        gdo::test::StdoutCapture log;
        file.update(mirrors);
        EXPECT_EQ(gdo::test::fileContent(install / "data.bin"), CONTENT);
        if (kind.trusted) {
            EXPECT_EQ(mirrors.size(), 2u);
        } else {
            // The verifier's own words for each refusal.
            const std::map<std::string, std::string> reasons = {{"wrong-host", "subject name"},
                                                                {"expired", "expired"},
                                                                {"self-signed", "self-signed"},
                                                                {"foreign-ca", "local issuer"},
                                                                {"cn-only", "hostname mismatch"}};
            EXPECT_THAT(log.lines(),
                        Contains(AllOf(StartsWith("Mirror " + server.url("/patches/") +
                                                  " failed integrity checks, removing... "),
                                       HasSubstr(reasons.at(kind.name)))));
            EXPECT_EQ(mirrors, std::vector<std::string>{trusted.url("/patches/")});
            EXPECT_EQ(server.requests(), 0);
        }
    }
}

// The launcher information and the login, through a real launcher process: the download and
// website hosts are the server under test, the content host a trusted one.
TEST(TrustInTheSession, LauncherInformationAndLoginFromARefusedServerTakeTheirFailurePaths) {
    using namespace gdo::messagetypes;
    const json status = json::array({LAUNCHER_STATUS, ""});
    gdo::test::AccountSite content(HostilePki::shared().good().pki);
    for (const auto& kind : HostilePki::shared().kinds) {
        SCOPED_TRACE(kind.name);
        gdo::test::AccountSite server(kind.pki);
        server.put("launcher/linux/gdo_launcher.json", R"([{"version": "1.2.6"}])");
        server.setAccounts({{"alice", {{"password", "pw"}}}});
        gdo::Endpoints endpoints = content.endpoints();
        endpoints.website = endpoints.download = {"127.0.0.1", server.port()};
        gdo::test::LoginRun run(content, {.version = "1.2.6", .endpoints = endpoints});
        run.expect(status);
        if (!kind.trusted)
            run.expect(json::array({LAUNCHER_STATUS, gdo::localizer::UnableToCheckForUpdates}));
        run.expect(json::array({LAUNCHER_STATUS, gdo::localizer::GUI_CheckingForUpdates}));
        run.expect(json::array({LAUNCHER_PROGRESS, -1}));
        // The wait for credentials clears the line, or puts the failed check's text back.
        run.expect(kind.trusted
                       ? status
                       : json::array({LAUNCHER_STATUS, gdo::localizer::UnableToCheckForUpdates}));
        run.sendCredentials("alice", "pw");
        run.expect(json::array({LAUNCHER_STATUS, gdo::localizer::GUI_Authing}));
        if (kind.trusted) {
            run.expect(json::array({LAUNCHER_STATUS, gdo::localizer::GUI_PlayGameFarewell}));
        } else {
            run.expect(json::array(
                {LAUNCHER_ERROR, gdo::localizer::codedError(gdo::localizer::ErrorCode::ERR006)}));
            run.expect(status);
            EXPECT_EQ(server.loginRequests(), "");
        }
    }
}

}  // namespace
