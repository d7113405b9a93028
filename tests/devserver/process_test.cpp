#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "devserver/raw_tls_client.hpp"
#include "devserver/server_under_test.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

TEST(DevServerProcess, MakesItsCertificatesWhenMissingAndStopsCleanlyOnEitherSignal) {
    TempDir root, pki;
    std::ofstream(root / "status") << "up";
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ServerUnderTest server(
            {"--root", root.path().string(), "--port", "0", "--pki", (pki / "made").string()});
        const int port = server.waitForPort();
        EXPECT_EQ(server.standardOutput(),
                  "gdo-devserver listening on 127.0.0.1:" + std::to_string(port) + "\n");
        // The certificate made for it is trusted through the CA beside it, for the loopback
        // address.
        const Exchange exchanged = exchange(port, pki / "made" / "ca.pem", getRequest("/status"));
        EXPECT_EQ(split(exchanged.received).body, "up");
        const int status = server.stop(signal);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

struct StartFailure {
    const char* name;
    std::vector<std::string> arguments;
    int exitStatus;
    const char* says;
};

TEST(DevServerProcess, BadStartsEndAtOnceWithTheReason) {
    TempDir root, pki;
    const std::string rootDir = root.path().string();
    const std::string pkiDir = (pki / "p").string();
    ServerUnderTest holder({"--root", rootDir, "--port", "0", "--pki", pkiDir});
    const std::string busy = std::to_string(holder.waitForPort());
    std::ofstream(pki / "broken.pem") << "not a certificate";
    std::filesystem::create_directories(pki / "broken");
    std::ofstream(pki / "broken" / "server.pem") << "not a certificate";
    std::ofstream(pki / "broken" / "server.key") << "not a key";

    const std::vector<StartFailure> cases = {
        {"no root", {"--port", "0"}, 2, "--root is required"},
        {"root not a directory", {"--root", (root / "absent").string()}, 2, "not a directory"},
        {"bad port", {"--root", rootDir, "--port", "65536"}, 2, "not a port: 65536"},
        {"unknown option", {"--root", rootDir, "--verbose", "1"}, 2, "unknown option --verbose"},
        {"option without value", {"--root"}, 2, "--root needs a value"},
        {"port taken",
         {"--root", rootDir, "--port", busy, "--pki", pkiDir},
         1,
         "cannot listen on 127.0.0.1:"},
        {"unusable certificate",
         {"--root", rootDir, "--port", "0", "--pki", (pki / "broken").string()},
         1,
         "cannot use the certificate"},
    };
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.name);
        ServerUnderTest server(c.arguments);
        const int status = server.waitForEnd();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
        EXPECT_EQ(server.standardOutput(), "");
        EXPECT_NE(server.standardError().find(c.says), std::string::npos) << server.standardError();
    }
}

}  // namespace
}  // namespace gdo::test
