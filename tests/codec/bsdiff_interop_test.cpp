#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/codec_test_data.hpp"
#include "support/temp_dir.hpp"

namespace gdo::bsdiff {
namespace {

using test::editedCopy;
using test::randomBytes;
using test::textLikeBytes;

struct ContentPair {
    std::string name;
    Bytes oldContent;
    Bytes newContent;
};

// Two builds of one small program that differ in a constant and a function, as two releases of
// an executable do.
ContentPair executablePair(const test::TempDir& dir) {
    const auto build = [&](const std::string& name, const std::string& extra) {
        const std::filesystem::path source = dir / (name + ".c");
        std::ofstream(source)
            << "#include <stdio.h>\n#include <string.h>\n"
            << "static const char* banner = \"Glimmerdale " << name << "\";\n"
            << extra << "int main(int argc, char** argv) {\n"
            << "  for (int i = 0; i < argc; ++i) printf(\"%s %zu\\n\", argv[i], strlen(argv[i]));\n"
            << "  puts(banner);\n  return 0;\n}\n";
        const std::filesystem::path binary = dir / name;
        EXPECT_EQ(test::runProgram({"cc", "-O2", "-o", binary.string(), source.string()}), 0);
        return test::readFile(binary);
    };
    return {"two builds of an executable", build("v1", ""),
            build("v2", "int helper(int x) { return x * 7 + 3; }\n")};
}

std::vector<ContentPair> sharedPairs(const test::TempDir& dir) {
    const Bytes text = textLikeBytes(400'000, 11);
    const Bytes noise = randomBytes(300'000, 12);
    const Bytes large = randomBytes(2'000'000, 13);
    Bytes shifted(text.begin() + 777, text.end());
    shifted.insert(shifted.end(), text.begin(), text.begin() + 777);
    Bytes zeros(1'200'000, 0);
    for (std::size_t i = 0; i < zeros.size(); i += 4099) zeros[i] = static_cast<std::uint8_t>(i);
    return {
        {"identical", text, text},
        {"unrelated random", randomBytes(100'000, 14), randomBytes(120'000, 15)},
        {"insertions, deletions and moves", text, editedCopy(text, 16)},
        {"random data edited", noise, editedCopy(noise, 17)},
        {"rotated", text, shifted},
        {"several scan segments and bzip2 blocks", large, editedCopy(large, 18)},
        {"long zero runs", zeros, editedCopy(zeros, 19)},
        {"one byte each", {0x01}, {0x02}},
        executablePair(dir),
    };
}

struct DecodedPatch {
    Bytes control;
    Bytes diff;
    Bytes extra;

    bool operator==(const DecodedPatch&) const = default;
};

DecodedPatch decodeBlocks(const Bytes& patch) {
    const auto length = [&](std::size_t at) {
        std::size_t value = 0;
        for (std::size_t i = 8; i-- > 0;) value = (value << 8U) | patch[at + i];
        return value;
    };
    const std::size_t control = length(8);
    const std::size_t diff = length(16);
    const ByteView all(patch);
    return {bzip2::decompress(all.subspan(32, control)),
            bzip2::decompress(all.subspan(32 + control, diff)),
            bzip2::decompress(all.subspan(32 + control + diff))};
}

// Each pair with our patch and the reference tool's, made once for the whole suite.
struct PatchedPair {
    ContentPair pair;
    Bytes ours;
    Bytes reference;
};

class BsdiffInterop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        pairs_ = new std::vector<PatchedPair>;
        for (ContentPair& pair : sharedPairs(*dir_)) {
            test::writeFile(*dir_ / "old", pair.oldContent);
            test::writeFile(*dir_ / "new", pair.newContent);
            ASSERT_EQ(test::runProgram({"bsdiff", (*dir_ / "old").string(),
                                        (*dir_ / "new").string(), (*dir_ / "patch").string()}),
                      0);
            Bytes ours = create(pair.oldContent, pair.newContent);
            pairs_->push_back({std::move(pair), std::move(ours), test::readFile(*dir_ / "patch")});
        }
    }

    static void TearDownTestSuite() {
        delete pairs_;
        delete dir_;
    }

    static test::TempDir* dir_;
    static std::vector<PatchedPair>* pairs_;
};

test::TempDir* BsdiffInterop::dir_ = nullptr;
std::vector<PatchedPair>* BsdiffInterop::pairs_ = nullptr;

TEST_F(BsdiffInterop, OurPatchesAreAppliedByTheReferenceTool) {
    for (const auto& [pair, ours, reference] : *pairs_) {
        SCOPED_TRACE(pair.name);
        test::writeFile(*dir_ / "old", pair.oldContent);
        test::writeFile(*dir_ / "patch", ours);
        std::filesystem::remove(*dir_ / "new");
        ASSERT_EQ(test::runProgram({"bspatch", (*dir_ / "old").string(), (*dir_ / "new").string(),
                                    (*dir_ / "patch").string()}),
                  0);
        EXPECT_TRUE(test::readFile(*dir_ / "new") == pair.newContent);
    }
}

TEST_F(BsdiffInterop, ReferencePatchesAreAppliedByOurs) {
    for (const auto& [pair, ours, reference] : *pairs_) {
        SCOPED_TRACE(pair.name);
        EXPECT_TRUE(bsdiff::apply(pair.oldContent, reference) == pair.newContent);
    }
}

// The side-by-side scan must give exactly the triples of one scan from the start, which is
// what the reference tool writes.
TEST_F(BsdiffInterop, PatchesHoldTheSameTriplesAndBytesAsTheReferenceTools) {
    for (const auto& [pair, ours, reference] : *pairs_) {
        SCOPED_TRACE(pair.name);
        EXPECT_TRUE(decodeBlocks(ours) == decodeBlocks(reference));
    }
}

// Our blocks are compressed in small or large bzip2 blocks, whichever is smaller, so a patch
// is never more than a few stream frames larger than the reference tool's.
TEST_F(BsdiffInterop, OurPatchesAreNoLargerThanTheReferenceToolsByMoreThanTwoPercent) {
    for (const auto& [pair, ours, reference] : *pairs_) {
        SCOPED_TRACE(pair.name);
        EXPECT_LE(static_cast<double>(ours.size()),
                  static_cast<double>(reference.size()) * 1.02 + 64);
    }
}

TEST(BsdiffRoundTrip, EmptyContentsOnEitherSide) {
    const Bytes some = textLikeBytes(50'000, 20);
    const std::vector<ContentPair> pairs = {
        {"both empty", {}, {}},
        {"empty old", {}, some},
        {"empty new", some, {}},
    };
    for (const ContentPair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        const Bytes patch = create(pair.oldContent, pair.newContent);
        EXPECT_EQ(std::string(patch.begin(), patch.begin() + 8), "BSDIFF40");
        EXPECT_TRUE(bsdiff::apply(pair.oldContent, patch) == pair.newContent);
    }
}

TEST(BsdiffRoundTrip, RefusesContentBeyondTheSizeLimitBeforeReadingIt) {
    const Bytes small = textLikeBytes(100, 23);
    // Views that claim more bytes than exist: the sizes must be refused before any is read.
    const ByteView tooLarge(small.data(), MAX_CONTENT_SIZE + 1);
    EXPECT_THROW(create(tooLarge, small), ContentTooLargeError);
    EXPECT_THROW(create(small, tooLarge), ContentTooLargeError);
}

}  // namespace
}  // namespace gdo::bsdiff
