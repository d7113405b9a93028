// The signing side of gdo-release: keygen makes a key pair whose private half only its owner can
// read and no output shows; manifest --sign writes the signature document beside the manifest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/base64.hpp"
#include "codec/ed25519.hpp"
#include "codec/hex.hpp"
#include "codec/sha256.hpp"
#include "patcher/release_signature.hpp"
#include "session/site.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

struct ToolRun {
    int exitCode;
    std::string output;  // standard output and error
};

ToolRun release(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", GDO_RELEASE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess child({.command = command});
    const int status = child.wait();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, child.standardOutput()};
}

// Every form in which the private half of `privatePem` could show in a text: its PEM body and
// its 32 raw bytes in base64 and in hexadecimal.
std::vector<std::string> secretFormsOf(const std::string& privatePem) {
    const std::size_t bodyStart = privatePem.find('\n') + 1;
    const std::string body =
        privatePem.substr(bodyStart, privatePem.find('\n', bodyStart) - bodyStart);
    const Bytes der = base64::decode(body).value();
    const ByteView raw = ByteView(der).last(32);
    return {body, base64::encode(raw), lowerHex(raw)};
}

void expectNoSecret(const std::string& text, const std::string& privatePem) {
    for (const std::string& secret : secretFormsOf(privatePem)) {
        EXPECT_EQ(text.find(secret), std::string::npos) << "the private key shows in: " << text;
    }
}

class ReleaseSigningTool : public testing::Test {
protected:
    ReleaseSigningTool() {
        fs::create_directories(work / "release");
        std::ofstream(work / "release/readme.txt") << "hello";
        made = release({"keygen", "--out", keys.string()});
    }
    std::string privatePem() const { return readText(keys / "release-private.pem"); }
    ToolRun signedManifest(std::vector<std::string> signing) const {
        std::vector<std::string> arguments = {"manifest", "--release", (work / "release").string(),
                                              "--out", manifestFile.string()};
        arguments.insert(arguments.end(), signing.begin(), signing.end());
        return release(arguments);
    }

    TempDir work;
    fs::path keys = work / "keys";
    fs::path manifestFile = work / "patchmanifest.txt";
    fs::path signatureFile = work / "patchmanifest.txt.sig";
    ToolRun made;
};

TEST_F(ReleaseSigningTool, KeygenMakesAPrivateKeyOnlyItsOwnerReadsAndPrintsThePublicHalf) {
    ASSERT_EQ(made.exitCode, 0) << made.output;
    struct stat info {};
    ASSERT_EQ(::stat((keys / "release-private.pem").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
    const Bytes publicKey = ed25519::publicKeyOf(privatePem());
    EXPECT_EQ(readText(keys / "release-public.pem"), ed25519::publicPem(publicKey));
    EXPECT_NE(made.output.find("-DGDO_RELEASE_PUBLIC_KEY=" + base64::encode(publicKey) + "\n"),
              std::string::npos)
        << made.output;
    expectNoSecret(made.output, privatePem());
}

TEST_F(ReleaseSigningTool, KeygenNeverReplacesAKey) {
    const std::string before = privatePem();
    const ToolRun again = release({"keygen", "--out", keys.string()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.output.find("File exists"), std::string::npos) << again.output;
    EXPECT_EQ(privatePem(), before);
    expectNoSecret(again.output, before);
}

TEST_F(ReleaseSigningTool, ManifestWithSignWritesTheSignatureDocumentBesideIt) {
    struct Case {
        std::vector<std::string> expires;
        days validFor;
    } cases[] = {{{}, days(30)}, {{"--expires", "3"}, days(3)}};
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.validFor.count());
        std::vector<std::string> signing = {"--sign", (keys / "release-private.pem").string(),
                                            "--release-number", "12"};
        signing.insert(signing.end(), testCase.expires.begin(), testCase.expires.end());
        const auto before = floor<seconds>(system_clock::now());
        const ToolRun run = signedManifest(signing);
        const auto after = floor<seconds>(system_clock::now());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        expectNoSecret(run.output, privatePem());

        const std::string document = readText(signatureFile);
        const SignatureDocument read = SignatureDocument::parse(asBytes(document));
        EXPECT_EQ(read.release.manifestSha256, sha256::hexDigest(asBytes(readText(manifestFile))));
        EXPECT_EQ(read.release.release, 12U);
        EXPECT_GE(read.release.expires, before + testCase.validFor);
        EXPECT_LE(read.release.expires, after + testCase.validFor);
        EXPECT_TRUE(ed25519::verify(ed25519::publicKeyOf(privatePem()),
                                    asBytes(read.release.signedBytes()), read.signature));
        // The signed bytes as the README defines them, and the document one line.
        EXPECT_EQ(read.release.signedBytes(),
                  "{\"expires\":\"" + utcTimestamp(read.release.expires) +
                      "\",\"manifest_sha256\":\"" + read.release.manifestSha256 +
                      "\",\"release\":12}");
        EXPECT_EQ(document.find('\n'), document.size() - 1);
    }
}

TEST_F(ReleaseSigningTool, SigningOptionsOfTheWrongFormAreRefusedBeforeAnythingIsWritten) {
    const std::string key = (keys / "release-private.pem").string();
    fs::create_directories(work / "other");
    std::ofstream(work / "other/not-a-key.pem") << "-----BEGIN PRIVATE KEY-----\nAAAA\n";
    struct Case {
        std::vector<std::string> signing;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"--sign", key}, 64, "--sign needs --release-number N"},
        {{"--release-number", "3"}, 64, "--release-number and --expires need --sign KEY"},
        {{"--sign", key, "--release-number", "3", "--expires", "0"},
         64,
         "--expires needs a whole number of at least 1, not \"0\""},
        {{"--sign", key, "--release-number", "-1"},
         64,
         "--release-number needs a whole number of at least 0, not \"-1\""},
        {{"--sign", (work / "missing.pem").string(), "--release-number", "3"},
         1,
         "cannot read the signing key"},
        {{"--sign", (work / "other/not-a-key.pem").string(), "--release-number", "3"},
         1,
         "the private key is not an Ed25519 key in PEM form"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.message);
        const ToolRun run = signedManifest(testCase.signing);
        EXPECT_EQ(run.exitCode, testCase.exitCode) << run.output;
        EXPECT_NE(run.output.find(testCase.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(manifestFile));
        EXPECT_FALSE(fs::exists(signatureFile));
        expectNoSecret(run.output, privatePem());
    }
}

}  // namespace
}  // namespace gdo::test
