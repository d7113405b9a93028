#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "devserver/raw_tls_client.hpp"
#include "support/child_process.hpp"
#include "support/dev_server.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

ChildProcess startDevServer(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {GDO_DEVSERVER};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return ChildProcess({.command = command});
}

TEST(DevServerProcess, MakesItsCertificatesWhenMissingAndStopsCleanlyOnEitherSignal) {
    TempDir root, pki;
    std::ofstream(root / "status") << "up";
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ChildProcess server = startDevServer(
            {"--root", root.path().string(), "--port", "0", "--pki", (pki / "made").string()});
        const int port = DevServer::waitForPort(server);
        EXPECT_EQ(server.standardOutput(),
                  "gdo-devserver listening on 127.0.0.1:" + std::to_string(port) + "\n");
        // The certificate made for it is trusted through the CA beside it, for the loopback
        // address.
        const Exchange exchanged = exchange(port, pki / "made" / "ca.pem", getRequest("/status"));
        EXPECT_EQ(split(exchanged.received).body, "up");
        server.kill(signal);
        const int status = server.wait();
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
    ChildProcess holder = startDevServer({"--root", rootDir, "--port", "0", "--pki", pkiDir});
    const std::string busy = std::to_string(DevServer::waitForPort(holder));
    std::ofstream(pki / "broken.pem") << "not a certificate";
    std::filesystem::create_directories(pki / "broken");
    std::ofstream(pki / "broken" / "server.pem") << "not a certificate";
    std::ofstream(pki / "broken" / "server.key") << "not a key";

    const std::vector<StartFailure> cases = {
        {"no root", {"--port", "0"}, 64, "--root is required"},
        {"root not a directory", {"--root", (root / "absent").string()}, 64, "not a directory"},
        {"bad port", {"--root", rootDir, "--port", "65536"}, 64, "not a port: 65536"},
        {"unknown option", {"--root", rootDir, "--verbose", "1"}, 64, "unknown option --verbose"},
        {"option without value", {"--root"}, 64, "--root needs a value"},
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
        ChildProcess server = startDevServer(c.arguments);
        const int status = server.wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
        EXPECT_EQ(server.standardOutput(), "");
        EXPECT_NE(server.standardError().find(c.says), std::string::npos) << server.standardError();
    }
}

}  // namespace
}  // namespace gdo::test
