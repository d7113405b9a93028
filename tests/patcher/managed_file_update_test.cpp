#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/sha1.hpp"
#include "file_mirror.hpp"
#include "patcher/deferred_commits.hpp"
#include "patcher/managed_file.hpp"
#include "published_content.hpp"
#include "stdout_capture.hpp"
#include "support/scripted_tls_server.hpp"
#include "support/temp_dir.hpp"

namespace gdo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FileMirror;
using test::PublishedFile;
using test::PublishedPatch;
using test::ScriptedTlsServer;
using test::StdoutCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Lines = std::vector<std::string>;

constexpr const char* DID_NOT_EXIST = "File did not exist, downloading fresh...";
constexpr const char* UP_TO_DATE = "File is up to date.";
constexpr const char* NO_PATCH = "No patch found! Downloading fresh...";
constexpr const char* PATCH_LOCATED = "Patch located! Patching...";
constexpr const char* PATCHED = "Patched file.";
constexpr const char* PATCH_FAILED = "Patching failed! Downloading fresh...";

std::string mirrorLine(const std::string& base, const std::string& text) {
    return "Mirror " + base + " failed integrity checks, removing... " + text;
}

std::string bzip2Failure(ByteView notBzip2) {
    try {
        bzip2::decompress(notBzip2);
    } catch (const std::exception& failure) {
        return failure.what();
    }
    throw std::logic_error("expected a bzip2 failure");
}

DownloadOptions testDownloads(std::chrono::seconds stall = 60s) {
    return {.trust = {test::TestPki::shared().caFile.string()}, .stallTimeout = stall};
}

std::string capitals(std::string hash) {
    for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hash;
}

std::string cannedReply(const std::string& headers, ByteView body) {
    return "HTTP/1.1 200 OK\r\n" + headers + "Connection: close\r\n\r\n" +
           std::string(asText(body));
}

class ManagedFileUpdate : public ::testing::Test {
protected:
    ManagedFileUpdate() { freshInstallation(); }

    // An installation directory with nothing in it.
    void freshInstallation() const {
        fs::remove_all(dir / "game");
        fs::create_directories(dir / "game");
    }
    std::string installBase() const { return (dir / "game").string(); }
    fs::path installed(const std::string& name) const { return dir / "game" / name; }

    ManagedFile managed(const std::string& name, const std::optional<std::string>& hash,
                        const std::optional<std::string>& compHash,
                        std::optional<std::string> dl = {}, std::chrono::seconds stall = 60s) {
        return ManagedFile(
            name, installBase(), hash, compHash, std::move(dl),
            [this](int percent) { reports.push_back(percent); }, testDownloads(stall));
    }
    ManagedFile managed(const std::string& name, const PublishedFile& file) {
        return managed(name, file.hash, file.compHash);
    }

    // bin/engine.dat installed at an old content, the patch to its new one served as
    // `patchName`, and the patch map for the installed content.
    struct PatchedEngine {
        Bytes oldContent;
        PublishedFile newFile;
        nlohmann::json patches;
    };
    PatchedEngine installEngineWithPatch(FileMirror& mirror, const std::string& patchName) const {
        const Bytes oldContent = test::noise(300000, 1);
        Bytes newContent = oldContent;
        newContent.insert(newContent.begin() + 1000, 5000, 0x42);
        const auto patch = PublishedPatch::between(oldContent, newContent);
        test::writeFile(installed("bin/engine.dat"), oldContent);
        mirror.put(patchName, patch.compressed);
        return {oldContent,
                PublishedFile::of(newContent),
                {{PublishedFile::of(oldContent).hash, patch.descriptor(patchName)}}};
    }

    // Everything in the installation but directories.
    std::vector<std::string> installedFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "game")) {
            if (!entry.is_directory())
                files.push_back(entry.path().lexically_relative(dir / "game").generic_string());
        }
        return files;
    }

    test::TempDir dir;
    std::vector<int> reports;
};

TEST_F(ManagedFileUpdate, UpToDateFileIsLeftAloneWithoutAnyDownload) {
    const auto file = PublishedFile::of(toBytes("current content"));
    test::writeFile(installed("data.bin"), file.plain);
    FileMirror mirror;
    mirror.put("data.bin", file.compressed);
    std::vector<std::string> urls{mirror.base()};

    StdoutCapture out;
    managed("data.bin", file).update(urls);

    EXPECT_EQ(out.lines(), Lines{UP_TO_DATE});
    EXPECT_THAT(mirror.requests(), IsEmpty());
    EXPECT_THAT(reports, IsEmpty());
}

TEST_F(ManagedFileUpdate, MissingFileIsDownloadedFreshFromItsDownloadPath) {
    struct Case {
        std::optional<std::string> dl;
        std::string servedAt;
    };
    const Case cases[] = {{std::nullopt, "maps/north/field.dat"},
                          {"", "maps/north/field.dat"},
                          {"packed/field.dat.bz2", "packed/field.dat.bz2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.servedAt);
        const auto file = PublishedFile::of(toBytes("field content " + c.servedAt));
        FileMirror mirror;
        mirror.put(c.servedAt, file.compressed);
        std::vector<std::string> urls{mirror.base()};
        freshInstallation();
        reports.clear();

        StdoutCapture out;
        managed("maps/north/field.dat", file.hash, file.compHash, c.dl).update(urls);

        EXPECT_EQ(out.lines(), Lines{DID_NOT_EXIST});
        EXPECT_EQ(test::readFile(installed("maps/north/field.dat")), file.plain);
        EXPECT_EQ(installedFiles(), Lines{"maps/north/field.dat"});
        EXPECT_EQ(mirror.requests(), Lines{c.servedAt});
        EXPECT_EQ(reports, (std::vector<int>{100, 100}));
        EXPECT_EQ(urls, Lines{mirror.base()});
    }
}

TEST_F(ManagedFileUpdate, BasesGainTheirFinalSlashInPlaceAndFailingOnesAreRemoved) {
    const auto file = PublishedFile::of(toBytes("content"));
    FileMirror mirror;
    mirror.put("data.bin", file.compressed);
    const std::string dead = test::refusingBase();
    const auto bare = [](std::string base) { return base.substr(0, base.size() - 1); };
    std::vector<std::string> urls{bare(dead), bare(dead), bare(mirror.base()), "", bare(dead)};

    StdoutCapture out;
    managed("data.bin", file).update(urls);

    const std::string refused = "Failed to connect to 127.0.0.1 port ";
    EXPECT_THAT(out.lines(), ElementsAre(DID_NOT_EXIST, StartsWith(mirrorLine(dead, refused)),
                                         StartsWith(mirrorLine(dead, refused))));
    // The two equal bases were both normalised, then both removed; the bases after the
    // successful one were normalised but never tried.
    EXPECT_EQ(urls, (Lines{mirror.base(), "", dead}));
    EXPECT_EQ(test::readFile(installed("data.bin")), file.plain);
}

TEST_F(ManagedFileUpdate, InstalledContentWithADescriptorIsPatched) {
    FileMirror mirror;
    const PatchedEngine engine =
        installEngineWithPatch(mirror, "bin/engine.dat_old_to_new.patch.bin");
    mirror.put("bin/engine.dat", engine.newFile.compressed);
    std::vector<std::string> urls{mirror.base()};

    StdoutCapture out;
    managed("bin/engine.dat", engine.newFile).update(urls, &engine.patches);

    EXPECT_EQ(out.lines(), (Lines{PATCH_LOCATED, PATCHED}));
    EXPECT_EQ(test::readFile(installed("bin/engine.dat")), engine.newFile.plain);
    EXPECT_EQ(installedFiles(), Lines{"bin/engine.dat"});
    EXPECT_EQ(mirror.requests(), Lines{"bin/engine.dat_old_to_new.patch.bin"});
    EXPECT_THAT(reports, IsEmpty()) << "patch downloads report no progress";
}

// Within a run, a checked patch result waits with the fresh files for the batch that puts them
// in place together; until then the file keeps its old content.
TEST_F(ManagedFileUpdate, PatchedContentInARunWaitsForTheBatchInTheOldContentsPlace) {
    FileMirror mirror;
    const PatchedEngine engine = installEngineWithPatch(mirror, "engine.patch");
    std::vector<std::string> urls{mirror.base()};
    DeferredCommits batch;
    DownloadOptions options = testDownloads();
    options.deferredCommits = &batch;

    StdoutCapture out;
    ManagedFile("bin/engine.dat", installBase(), engine.newFile.hash, engine.newFile.compHash, {},
                {}, options)
        .update(urls, &engine.patches);

    EXPECT_EQ(out.lines(), (Lines{PATCH_LOCATED, PATCHED}));
    EXPECT_TRUE(test::readFile(installed("bin/engine.dat")) == engine.oldContent) << "placed early";
    const Lines waiting = installedFiles();
    ASSERT_EQ(waiting.size(), 2U);
    std::exception_ptr failure;
    EXPECT_EQ(batch.commit(failure), 0U);
    EXPECT_FALSE(failure);
    EXPECT_TRUE(test::readFile(installed("bin/engine.dat")) == engine.newFile.plain)
        << "not placed";
    EXPECT_EQ(installedFiles(), Lines{"bin/engine.dat"});
}

TEST_F(ManagedFileUpdate, OutdatedContentWithoutAUsableDescriptorIsDownloadedFresh) {
    const auto oldFile = PublishedFile::of(toBytes("old"));
    const auto newFile = PublishedFile::of(toBytes("new"));
    const auto patch = PublishedPatch::between(oldFile.plain, newFile.plain);
    struct Case {
        const char* label;
        std::optional<nlohmann::json> patches;
    };
    const Case cases[] = {
        {"no patch map", std::nullopt},
        {"empty patch map", nlohmann::json::object()},
        {"a descriptor for another content", nlohmann::json{{newFile.hash, patch.descriptor("p")}}},
        {"an empty descriptor", nlohmann::json{{oldFile.hash, nlohmann::json::object()}}},
        {"a null descriptor", nlohmann::json{{oldFile.hash, nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::writeFile(installed("data.bin"), oldFile.plain);
        FileMirror mirror;
        mirror.put("data.bin", newFile.compressed);
        std::vector<std::string> urls{mirror.base()};

        StdoutCapture out;
        managed("data.bin", newFile).update(urls, c.patches ? &*c.patches : nullptr);

        EXPECT_EQ(out.lines(), Lines{NO_PATCH});
        EXPECT_EQ(test::readFile(installed("data.bin")), newFile.plain);
        EXPECT_EQ(mirror.requests(), Lines{"data.bin"});
    }
}

TEST_F(ManagedFileUpdate, PatchGivingTheWrongContentFallsBackToFreshAndRemovesNoMirror) {
    const auto oldFile = PublishedFile::of(toBytes("old content"));
    const auto newFile = PublishedFile::of(toBytes("new content"));
    const auto wrongPatch =
        PublishedPatch::between(oldFile.plain, toBytes("something else entirely"));
    test::writeFile(installed("data.bin"), oldFile.plain);
    FileMirror mirror;
    mirror.put("data.bin", newFile.compressed);
    mirror.put("data.bin.patch", wrongPatch.compressed);
    const nlohmann::json patches = {{oldFile.hash, wrongPatch.descriptor("data.bin.patch")}};
    std::vector<std::string> urls{mirror.base()};

    StdoutCapture out;
    managed("data.bin", newFile).update(urls, &patches);

    EXPECT_EQ(out.lines(), (Lines{PATCH_LOCATED, PATCH_FAILED}));
    EXPECT_EQ(urls, Lines{mirror.base()});
    EXPECT_EQ(test::readFile(installed("data.bin")), newFile.plain);
    EXPECT_EQ(mirror.requests(), (Lines{"data.bin.patch", "data.bin"}));
    EXPECT_EQ(reports, (std::vector<int>{100, 100}));
}

// Each row makes every mirror fail the patch download in one way: both mirrors are removed
// with the row's text, the fresh download that follows finds no mirror left, and the installed
// file keeps its old content.
TEST_F(ManagedFileUpdate, PatchDownloadFailingAtEveryMirrorLeavesTheOldContent) {
    const auto oldFile = PublishedFile::of(toBytes("old content"));
    const auto newFile = PublishedFile::of(toBytes("new content"));
    const auto patch = PublishedPatch::between(oldFile.plain, newFile.plain);
    const Bytes notBzip2 = toBytes("not a bzip2 stream");
    struct Case {
        const char* label;
        nlohmann::json descriptor;
        std::optional<Bytes> served;
        std::string text;
    };
    nlohmann::json withoutCompPatchHash = patch.descriptor("data.patch");
    withoutCompPatchHash.erase("compPatchHash");
    nlohmann::json wrongCompPatchHash = patch.descriptor("data.patch");
    wrongCompPatchHash["compPatchHash"] = newFile.compHash;
    nlohmann::json wrongPatchHash = patch.descriptor("data.patch");
    wrongPatchHash["patchHash"] = newFile.hash;
    nlohmann::json notBzip2Descriptor = patch.descriptor("data.patch");
    notBzip2Descriptor["compPatchHash"] = sha1::hexDigest(notBzip2);
    const Case cases[] = {
        {"descriptor without compPatchHash", withoutCompPatchHash, patch.compressed,
         "Patch descriptor is not fully qualified; it has missing parameters"},
        {"wrong compPatchHash", wrongCompPatchHash, patch.compressed,
         "Hash of downloaded and compressed patch was invalid!"},
        {"wrong patchHash", wrongPatchHash, patch.compressed,
         "Hash of downloaded and decompressed patch was invalid!"},
        {"patch file not bzip2", notBzip2Descriptor, notBzip2, bzip2Failure(notBzip2)},
        {"patch file missing", patch.descriptor("data.patch"), std::nullopt,
         "Server replied with HTTP status 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::writeFile(installed("data.bin"), oldFile.plain);
        FileMirror first;
        FileMirror second;
        for (FileMirror* mirror : {&first, &second}) {
            mirror->put("data.bin", newFile.compressed);
            if (c.served) mirror->put("data.patch", *c.served);
        }
        const nlohmann::json patches = {{oldFile.hash, c.descriptor}};
        std::vector<std::string> urls{first.base(), second.base()};

        StdoutCapture out;
        managed("data.bin", newFile).update(urls, &patches);

        EXPECT_EQ(out.lines(), (Lines{PATCH_LOCATED, mirrorLine(first.base(), c.text),
                                      mirrorLine(second.base(), c.text), PATCH_FAILED}));
        EXPECT_THAT(urls, IsEmpty());
        EXPECT_EQ(test::readFile(installed("data.bin")), oldFile.plain);
        EXPECT_THAT(reports, IsEmpty());
    }
}

// Each row is one way a mirror can fail a fresh download. The mirror is removed with the row's
// text and the missing file stays missing: nothing at all is written.
TEST_F(ManagedFileUpdate, FreshDownloadFailingItsChecksRemovesTheMirror) {
    const auto file = PublishedFile::of(test::noise(20000, 7));
    const Bytes notBzip2 = test::noise(3000, 8);
    struct Servers {
        std::vector<std::unique_ptr<FileMirror>> mirrors;
        std::vector<std::unique_ptr<ScriptedTlsServer>> canned;
        std::string serving(const Bytes& content) {
            mirrors.push_back(std::make_unique<FileMirror>());
            mirrors.back()->put("data.bin", content);
            return mirrors.back()->base();
        }
        std::string replying(const std::string& reply, std::chrono::milliseconds holdOpen = {}) {
            canned.push_back(
                std::make_unique<ScriptedTlsServer>(test::fixedReply(reply, holdOpen)));
            return canned.back()->url("/");
        }
    };
    struct Case {
        const char* label;
        std::function<std::string(Servers&)> start;  // the mirror's base
        std::string hash;
        std::string compHash;
        std::string text;
        bool textIsPrefix = false;
    };
    const std::string half =
        std::string(asText(file.compressed).substr(0, file.compressed.size() / 2));
    const Case cases[] = {
        {"wrong compressed bytes", [&](Servers& s) { return s.serving(notBzip2); }, file.hash,
         file.compHash,
         "Downloaded and compressed fresh file did not match compHash! This is not good!"},
        {"wrong plain content", [&](Servers& s) { return s.serving(file.compressed); },
         sha1::hexDigest(toBytes("other")), file.compHash,
         "Downloaded and decompressed fresh file did not match hash! This is not good!"},
        {"the right hash in capitals", [&](Servers& s) { return s.serving(file.compressed); },
         capitals(file.hash), file.compHash,
         "Downloaded and decompressed fresh file did not match hash! This is not good!"},
        {"not bzip2", [&](Servers& s) { return s.serving(notBzip2); }, file.hash,
         sha1::hexDigest(notBzip2), bzip2Failure(notBzip2)},
        {"no Content-Length",
         [&](Servers& s) { return s.replying(cannedReply("", file.compressed)); }, file.hash,
         file.compHash, "Reply has no Content-Length header"},
        {"Content-Length not a number",
         [&](Servers& s) {
             return s.replying(cannedReply("Content-Length: 12abc\r\n", file.compressed));
         },
         file.hash, file.compHash, "Reply's Content-Length is not a whole number: \"12abc\""},
        {"not found",
         [&](Servers& s) {
             s.mirrors.push_back(std::make_unique<FileMirror>());
             return s.mirrors.back()->base();
         },
         file.hash, file.compHash, "Server replied with HTTP status 404"},
        {"refused connection", [&](Servers&) { return test::refusingBase(); }, file.hash,
         file.compHash, "Failed to connect to 127.0.0.1 port ", true},
        {"stalled body",
         [&](Servers& s) {
             const std::string length = std::to_string(file.compressed.size());
             return s.replying(cannedReply("Content-Length: " + length + "\r\n", asBytes(half)),
                               10s);
         },
         file.hash, file.compHash, "no data received for 1 s"},
        {"certificate of an unknown authority",
         [&](Servers& s) {
             static test::TempDir otherPkiDir;
             static const test::TestPki other =
                 test::TestPki::make(otherPkiDir.path(), "127.0.0.1 localhost");
             s.canned.push_back(
                 std::make_unique<ScriptedTlsServer>(test::fixedReply(cannedReply("", {})), other));
             return s.canned.back()->url("/");
         },
         file.hash, file.compHash, "SSL certificate problem", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Servers servers;
        const std::string base = c.start(servers);
        std::vector<std::string> urls{base};
        freshInstallation();
        reports.clear();

        StdoutCapture out;
        const auto started = std::chrono::steady_clock::now();
        managed("data.bin", c.hash, c.compHash, {}, 1s).update(urls);

        const std::string expected = mirrorLine(base, c.text);
        if (c.textIsPrefix) {
            EXPECT_THAT(out.lines(), ElementsAre(DID_NOT_EXIST, StartsWith(expected)));
        } else {
            EXPECT_THAT(out.lines(), ElementsAre(DID_NOT_EXIST, expected));
        }
        EXPECT_THAT(urls, IsEmpty());
        EXPECT_THAT(installedFiles(), IsEmpty());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s)
            << "a stalled mirror is given up quickly";
    }
}

TEST_F(ManagedFileUpdate, EveryMirrorFailingLeavesTheFileAndLaterFilesLogOnlyTheirOwnLines) {
    const auto file = PublishedFile::of(toBytes("content"));
    FileMirror empty;
    const std::string dead = test::refusingBase();
    std::vector<std::string> urls{empty.base(), dead};

    StdoutCapture out;
    managed("first.bin", file).update(urls);
    test::writeFile(installed("second.bin"), toBytes("outdated"));
    managed("second.bin", file).update(urls);
    managed("third.bin", file).update(urls);

    EXPECT_THAT(
        out.lines(),
        ElementsAre(DID_NOT_EXIST, mirrorLine(empty.base(), "Server replied with HTTP status 404"),
                    StartsWith(mirrorLine(dead, "Failed to connect")), NO_PATCH, DID_NOT_EXIST));
    EXPECT_THAT(urls, IsEmpty());
    EXPECT_EQ(installedFiles(), Lines{"second.bin"});
    EXPECT_EQ(test::readFile(installed("second.bin")), toBytes("outdated"));
}

TEST_F(ManagedFileUpdate, EntryWithoutCompHashFailsAtEveryMirror) {
    const auto file = PublishedFile::of(toBytes("content"));
    FileMirror first;
    FileMirror second;
    first.put("data.bin", file.compressed);
    second.put("data.bin", file.compressed);
    std::vector<std::string> urls{first.base(), second.base()};

    StdoutCapture out;
    managed("data.bin", file.hash, std::nullopt).update(urls);

    const std::string text =
        "Downloaded and compressed fresh file did not match compHash! This is not good!";
    EXPECT_EQ(out.lines(), (Lines{DID_NOT_EXIST, mirrorLine(first.base(), text),
                                  mirrorLine(second.base(), text)}));
    EXPECT_THAT(urls, IsEmpty());
    EXPECT_THAT(installedFiles(), IsEmpty());
}

TEST_F(ManagedFileUpdate, DirectoryAtTheFileLocationEndsTheUpdateAfterAnEmptyLine) {
    const auto file = PublishedFile::of(toBytes("content"));
    fs::create_directories(installed("data.bin"));
    FileMirror mirror;
    mirror.put("data.bin", file.compressed);
    std::vector<std::string> urls{mirror.base()};

    StdoutCapture out;
    EXPECT_THROW(managed("data.bin", file).update(urls), ManagedFileError);

    EXPECT_EQ(out.lines(), Lines{""});
    EXPECT_THAT(mirror.requests(), IsEmpty());
    EXPECT_TRUE(fs::is_directory(installed("data.bin")));
}

TEST_F(ManagedFileUpdate, UpdateRefusesWithoutLocationOrHashBeforeTouchingAnything) {
    struct Case {
        std::optional<std::string> installBase;
        std::optional<std::string> hash;
        std::string text;
    };
    const std::string noLocation = "Cannot update a ManagedFile that has no filesystem location";
    const std::string noHash = "Cannot update a ManagedFile that doesn't know its hash";
    const Case cases[] = {{std::nullopt, "abc", noLocation},
                          {"", std::nullopt, noLocation},
                          {installBase(), std::nullopt, noHash},
                          {installBase(), "", noHash}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.installBase.value_or("(none)"));
        std::vector<std::string> urls{"https://127.0.0.1:1/mirror"};
        StdoutCapture out;
        ManagedFile file("dir/data.bin", c.installBase, c.hash);
        try {
            file.update(urls);
            ADD_FAILURE() << "update went ahead";
        } catch (const ManagedFileError& failure) {
            EXPECT_EQ(failure.what(), c.text);
        }
        EXPECT_THAT(out.lines(), IsEmpty());
        EXPECT_EQ(urls, Lines{"https://127.0.0.1:1/mirror"}) << "not even normalised";
        // Only an object with a location makes the directories of its name.
        EXPECT_EQ(fs::is_directory(installed("dir")), c.installBase && !c.installBase->empty());
        freshInstallation();
    }
}

TEST_F(ManagedFileUpdate, PatchThatIsNoBsdiffPatchEndsTheUpdate) {
    const auto oldFile = PublishedFile::of(toBytes("old content"));
    const auto newFile = PublishedFile::of(toBytes("new content"));
    const Bytes notAPatch = toBytes("BSDIFF40 but nothing that follows makes sense");
    const Bytes served = bzip2::compress(notAPatch, 9);
    test::writeFile(installed("data.bin"), oldFile.plain);
    FileMirror mirror;
    mirror.put("data.patch", served);
    const nlohmann::json patches = {{oldFile.hash,
                                     {{"filename", "data.patch"},
                                      {"patchHash", sha1::hexDigest(notAPatch)},
                                      {"compPatchHash", sha1::hexDigest(served)}}}};
    std::vector<std::string> urls{mirror.base()};

    StdoutCapture out;
    EXPECT_THROW(managed("data.bin", newFile).update(urls, &patches), bsdiff::PatchError);

    EXPECT_EQ(out.lines(), Lines{PATCH_LOCATED});
    EXPECT_EQ(test::readFile(installed("data.bin")), oldFile.plain);
}

// Round half up of downloaded / declared * 100, in whole numbers.
int percent(std::size_t downloaded, std::size_t declared) {
    return static_cast<int>((200 * downloaded + declared) / (2 * declared));
}

TEST_F(ManagedFileUpdate, FreshDownloadsReportRisingPercentagesPerReadAndAFinal100) {
    const auto small = PublishedFile::of(toBytes("small content"));
    const auto large = PublishedFile::of(test::noise(1'700'000, 3));
    ASSERT_GT(large.compressed.size(), 3 * 512000U);
    std::vector<int> largeReports;
    for (std::size_t read = 512000;; read += 512000) {
        const int p = percent(std::min(read, large.compressed.size()), large.compressed.size());
        if (largeReports.empty() || p > largeReports.back()) largeReports.push_back(p);
        if (read >= large.compressed.size()) break;
    }
    largeReports.push_back(100);
    ASSERT_EQ(largeReports.size(), 5U);

    struct Case {
        const char* label;
        Bytes served;
        std::string hash;
        std::vector<int> expected;
        bool succeeds;
    };
    const Case cases[] = {
        {"a body of one read", small.compressed, small.hash, {100, 100}, true},
        {"a body of several reads", large.compressed, large.hash, largeReports, true},
        {"an empty body", {}, sha1::hexDigest({}), {100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FileMirror mirror;
        mirror.put("data.bin", c.served);
        std::vector<std::string> urls{mirror.base()};
        freshInstallation();
        reports.clear();

        StdoutCapture out;
        managed("data.bin", c.hash, sha1::hexDigest(c.served)).update(urls);

        EXPECT_EQ(reports, c.expected);
        EXPECT_EQ(fs::exists(installed("data.bin")), c.succeeds);
        EXPECT_EQ(urls.size(), c.succeeds ? 1U : 0U);
    }
}

}  // namespace
}  // namespace gdo
