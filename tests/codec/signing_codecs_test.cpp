// What signed releases rest on: strict base64, SHA-256 and Ed25519, against published test
// vectors and the openssl program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/base64.hpp"
#include "codec/ed25519.hpp"
#include "codec/hex.hpp"
#include "codec/sha256.hpp"
#include "support/child_process.hpp"
#include "support/file_content.hpp"
#include "support/temp_dir.hpp"

namespace gdo {
namespace {

Bytes fromHex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"},
                                                           {"\xff\xfe?", "//4/"}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64::encode(asBytes(plain)), encoded);
        EXPECT_EQ(base64::decode(encoded), toBytes(plain)) << encoded;
    }
}

TEST(Base64, RefusesEveryOtherFormOfTheSameBytes) {
    for (const char* text : {"Zg", "Zg=", "Zh==", "Zm9=", "Zg==Zg==", "Zm9v\n", " Zm9v", "Zm-v",
                             "Zm_v", "====", "Z===", "Zm=v"}) {
        EXPECT_FALSE(base64::decode(text).has_value()) << text;
    }
}

TEST(Sha256, KnownAnswers) {
    EXPECT_EQ(sha256::hexDigest(asBytes("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256::hexDigest(asBytes("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The first test vector for Ed25519: the empty message.
const Bytes VECTOR_PUBLIC =
    fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const Bytes VECTOR_SIGNATURE = fromHex(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b4"
    "6bd25bf5f0595bbe24655141438e7a100b");

TEST(Ed25519, VerifiesThePublishedVectorAndNothingNearIt) {
    EXPECT_TRUE(ed25519::verify(VECTOR_PUBLIC, {}, VECTOR_SIGNATURE));
    Bytes flipped = VECTOR_SIGNATURE;
    flipped[10] ^= 0x01;
    EXPECT_FALSE(ed25519::verify(VECTOR_PUBLIC, {}, flipped));
    EXPECT_FALSE(ed25519::verify(VECTOR_PUBLIC, asBytes("x"), VECTOR_SIGNATURE));
    EXPECT_FALSE(ed25519::verify(ByteView(VECTOR_PUBLIC).first(31), {}, VECTOR_SIGNATURE));
    EXPECT_FALSE(ed25519::verify(VECTOR_PUBLIC, {}, ByteView(VECTOR_SIGNATURE).first(63)));
}

TEST(Ed25519, AKeyMadeHereSignsWhatItsPublicHalfVerifies) {
    const ed25519::KeyPair keys = ed25519::generate();
    EXPECT_EQ(ed25519::publicKeyOf(keys.privatePem), keys.publicKey);
    const Bytes signature = ed25519::sign(keys.privatePem, asBytes("release 7"));
    EXPECT_TRUE(ed25519::verify(keys.publicKey, asBytes("release 7"), signature));
    EXPECT_FALSE(ed25519::verify(keys.publicKey, asBytes("release 8"), signature));
    EXPECT_FALSE(ed25519::verify(ed25519::generate().publicKey, asBytes("release 7"), signature));
}

void write(const std::filesystem::path& file, ByteView content) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
}

int openssl(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/usr/bin/openssl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    test::ChildProcess child({.command = command});
    return test::ChildProcess::exitCode(child.wait());
}

TEST(Ed25519, SignaturesAndKeysAreTheOnesOpenSslMakesAndChecks) {
    const test::TempDir work;
    const ed25519::KeyPair ours = ed25519::generate();
    write(work / "ours.pem", asBytes(ed25519::publicPem(ours.publicKey)));
    write(work / "message", asBytes("release 7"));
    write(work / "ours.sig", ed25519::sign(ours.privatePem, asBytes("release 7")));
    EXPECT_EQ(
        openssl({"pkeyutl", "-verify", "-pubin", "-inkey", (work / "ours.pem").string(), "-rawin",
                 "-in", (work / "message").string(), "-sigfile", (work / "ours.sig").string()}),
        0);

    ASSERT_EQ(openssl({"genpkey", "-algorithm", "ed25519", "-out", (work / "theirs.key").string()}),
              0);
    ASSERT_EQ(openssl({"pkeyutl", "-sign", "-rawin", "-inkey", (work / "theirs.key").string(),
                       "-in", (work / "message").string(), "-out", (work / "theirs.sig").string()}),
              0);
    const std::string theirs = test::fileContent(work / "theirs.key");
    const std::string signature = test::fileContent(work / "theirs.sig");
    EXPECT_TRUE(
        ed25519::verify(ed25519::publicKeyOf(theirs), asBytes("release 7"), asBytes(signature)));
}

TEST(Ed25519, KeysThatAreNotEd25519PrivateKeysAreRefusedWithoutShowingThem) {
    const std::string rsaLike =
        "-----BEGIN PRIVATE KEY-----\nMIIBVQIBADANBgkqhkiG9w0BAQEF\n"
        "-----END PRIVATE KEY-----\n";
    for (const std::string& pem : {std::string(), std::string("not a key"), rsaLike}) {
        try {
            ed25519::sign(pem, asBytes("x"));
            ADD_FAILURE() << "signed with " << pem;
        } catch (const ed25519::KeyError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "the private key is not an Ed25519 key in PEM form");
        }
    }
}

}  // namespace
}  // namespace gdo
