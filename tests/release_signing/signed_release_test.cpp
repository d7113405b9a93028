// A build with a release key: gdo-patch against the dev server takes a release only with a
// signature document that vouches for the manifest served, and otherwise refuses with one line
// naming the failed check, exit status 1 and nothing written in the install base.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "codec/ed25519.hpp"
#include "codec/sha256.hpp"
#include "patcher/accepted_release.hpp"
#include "patcher/release_signature.hpp"
#include "patcher_run/gdo_patch_runner.hpp"
#include "session/site.hpp"
#include "support/dev_release_key.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

const std::map<std::string, std::string> GAME = {{"bin/game.dat", "game data"},
                                                 {"readme.txt", "hello"}};
const std::string MANIFEST = "content/patchmanifest.txt";
const std::string SIGNATURE = "content/patchmanifest.txt.sig";
const std::string BEFORE_CHECK =
    "Obtaining available mirrors...\nObtained 1 mirrors from remote server.\n";

// What the test publishes: the manifest served, and the signature document beside it (none:
// nothing published there).
struct Publication {
    std::string manifest;
    std::optional<std::string> signature;
};

// Turns the signed manifest `manifest` into what a case publishes, signing with `key`.
using Publish = std::function<Publication(const std::string& manifest, const std::string& key)>;

std::string documentWith(const std::string& manifest, const std::string& key, const char* field,
                         const nlohmann::json& value) {
    nlohmann::json document = nlohmann::json::parse(signatureDocumentFor(manifest, key));
    document[field] = value;
    return document.dump();
}

const sys_seconds YESTERDAY = floor<seconds>(system_clock::now()) - days(1);

struct RefusalCase {
    const char* name;
    Publish publish;
    std::optional<std::string> refusal;  // none: the release is taken
    std::uint64_t acceptedBefore = 0;    // the install's record before the run; 0: none
};

void PrintTo(const RefusalCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

const RefusalCase CASES[] = {
    {"good",
     [](const std::string& m, const std::string& key) {
         return Publication{m, signatureDocumentFor(m, key, 4)};
     },
     std::nullopt},
    {"good, same release as accepted before",
     [](const std::string& m, const std::string& key) {
         return Publication{m, signatureDocumentFor(m, key, 4)};
     },
     std::nullopt, 4},
    {"good, expiring after the year 2262",
     [](const std::string& m, const std::string& key) {
         const SignedRelease release{sha256::hexDigest(asBytes(m)), 4,
                                     sys_days(year(4198) / December / 31)};
         return Publication{m, SignatureDocument::make(release, key)};
     },
     std::nullopt},
    {"manifest changed by one byte",
     [](const std::string& m, const std::string& key) {
         std::string changed = m;
         changed[changed.find("bin/game.dat")] = 'p';
         return Publication{changed, signatureDocumentFor(m, key)};
     },
     "Release check failed: manifest SHA-256 differs from the signed one"},
    {"signature by another key",
     [](const std::string& m, const std::string&) {
         return Publication{m, signatureDocumentFor(m, ed25519::generate().privatePem)};
     },
     "Release check failed: signature does not verify with this launcher's release key"},
    {"expired",
     [](const std::string& m, const std::string& key) {
         const SignedRelease release{sha256::hexDigest(asBytes(m)), 1, YESTERDAY};
         return Publication{m, SignatureDocument::make(release, key)};
     },
     "Release check failed: signature expired at " + utcTimestamp(YESTERDAY)},
    {"release rolled back",
     [](const std::string& m, const std::string& key) {
         return Publication{m, signatureDocumentFor(m, key, 4)};
     },
     "Release check failed: release 4 is older than release 5, the last one this install "
     "accepted",
     5},
    {"signature document missing",
     [](const std::string& m, const std::string&) {
         return Publication{m, std::nullopt};
     },
     "Release check failed: no signature document (status 404)"},
    {"signature document empty",
     [](const std::string& m, const std::string&) {
         return Publication{m, ""};
     },
     "Release check failed: signature document unreadable (empty)"},
    {"signature document truncated",
     [](const std::string& m, const std::string& key) {
         const std::string document = signatureDocumentFor(m, key);
         return Publication{m, document.substr(0, document.size() / 2)};
     },
     "Release check failed: signature document unreadable (not JSON)"},
    {"signature document not JSON",
     [](const std::string& m, const std::string&) {
         return Publication{m, "signed, honestly"};
     },
     "Release check failed: signature document unreadable (not JSON)"},
    {"signature document not an object",
     [](const std::string& m, const std::string&) {
         return Publication{m, "[1, 2]"};
     },
     "Release check failed: signature document unreadable (not a JSON object)"},
    {"release is a text",
     [](const std::string& m, const std::string& key) {
         return Publication{m, documentWith(m, key, "release", "1")};
     },
     "Release check failed: signature document unreadable (field release is not a whole "
     "number)"},
    {"release is negative",
     [](const std::string& m, const std::string& key) {
         return Publication{m, documentWith(m, key, "release", -1)};
     },
     "Release check failed: signature document unreadable (field release is not a whole "
     "number)"},
    {"release is a fraction",
     [](const std::string& m, const std::string& key) {
         return Publication{m, documentWith(m, key, "release", 1.5)};
     },
     "Release check failed: signature document unreadable (field release is not a whole "
     "number)"},
    {"expires is a number",
     [](const std::string& m, const std::string& key) {
         return Publication{m, documentWith(m, key, "expires", 1767225600)};
     },
     "Release check failed: signature document unreadable (field expires is not a text)"},
    {"expires is not a UTC time",
     [](const std::string& m, const std::string& key) {
         return Publication{m, documentWith(m, key, "expires", "2099-01-01 00:00:00")};
     },
     "Release check failed: signature document unreadable (field expires is not a UTC time)"},
    {"manifest_sha256 is an array",
     [](const std::string& m, const std::string& key) {
         return Publication{m, documentWith(m, key, "manifest_sha256", nlohmann::json::array())};
     },
     "Release check failed: signature document unreadable (field manifest_sha256 is not a "
     "text)"},
    {"signature is a number",
     [](const std::string& m, const std::string& key) {
         return Publication{m, documentWith(m, key, "signature", 7)};
     },
     "Release check failed: signature document unreadable (field signature is not a text)"},
    {"signature is not base64",
     [](const std::string& m, const std::string& key) {
         return Publication{m, documentWith(m, key, "signature", "not base64!")};
     },
     "Release check failed: signature document unreadable (field signature is not a base64 "
     "Ed25519 signature)"},
    {"release missing",
     [](const std::string& m, const std::string& key) {
         nlohmann::json document = nlohmann::json::parse(signatureDocumentFor(m, key));
         document.erase("release");
         return Publication{m, document.dump()};
     },
     "Release check failed: signature document unreadable (no field release)"},
};

// Every file under `directory` with its content.
std::map<std::string, std::string> snapshot(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        files[fs::relative(entry.path(), directory).string()] =
            entry.is_regular_file() ? readText(entry.path()) : "(directory)";
    }
    return files;
}

class SignedReleases : public testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override {
        if (!devReleaseKey()) GTEST_SKIP() << "this build checks no releases";
    }
};

TEST_P(SignedReleases, TakenOnlyWhenEveryCheckPasses) {
    const RefusalCase& testCase = GetParam();
    const std::string key = *devReleaseKey();
    Site site;
    site.putPrimaryMirrors({site.server().url("/patches/")});
    const std::string manifest = site.publish(GAME).dump();
    const Publication publication = testCase.publish(manifest, key);
    site.put(MANIFEST, publication.manifest);  // signs it: the case's own document replaces that
    if (publication.signature) {
        site.put(SIGNATURE, *publication.signature);
    } else {
        site.server().remove(SIGNATURE);
    }
    TempDir install;
    if (testCase.acceptedBefore != 0)
        AcceptedRelease(install.path()).record(testCase.acceptedBefore);
    const auto before = snapshot(install.path());

    const PatchRun run = runGdoPatch(site.server(), install.path(), install.path().string());

    EXPECT_EQ(run.output.find(key), std::string::npos);
    if (!testCase.refusal) {
        EXPECT_EQ(run.exitStatus, 0) << run.errors;
        EXPECT_TRUE(run.output.starts_with(BEFORE_CHECK + "Updating file 1 of 2")) << run.output;
        for (const auto& [name, content] : GAME) EXPECT_EQ(readText(install / name), content);
        EXPECT_EQ(AcceptedRelease(install.path()).last(), 4U);
        return;
    }
    EXPECT_EQ(run.exitStatus, 1) << run.errors;
    EXPECT_EQ(run.output, BEFORE_CHECK + *testCase.refusal + "\n");
    EXPECT_NE(run.errors.find("initialisation failed"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(*testCase.refusal), std::string::npos) << run.errors;
    EXPECT_EQ(snapshot(install.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignedReleases, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<RefusalCase>& row) {
                             std::string name;
                             for (const char c : std::string(row.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace gdo::test
