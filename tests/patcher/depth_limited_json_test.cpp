// Documents are read by simdjson and long manifests in pieces side by side: the result, and every
// fault, must be those of nlohmann's reading in one piece, wherever the pieces happen to be cut.
#include "patcher/depth_limited_json.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/bytes.hpp"
#include "support/json_kinds.hpp"

namespace gdo {
namespace {

struct TooDeep : std::runtime_error {
    TooDeep() : std::runtime_error("too deep") {}
};

// A manifest-like object of about 3 MiB, with `middle` among its members half-way.
std::string longObject(const std::string& middle, const std::string& tail = "") {
    std::string text = "  {";
    for (int i = 0; i < 12000; ++i) {
        if (i == 6000) text += middle + ",";
        text += "\"data/f" + std::to_string(i % 100) + "/file-" + std::to_string(i) +
                ".dat\": {\"hash\": \"" + std::string(40, 'a') + "\", \"compHash\": \"" +
                std::string(40, 'b') + "\", \"dl\": \"file-" + std::to_string(i) +
                ".dat.bz2\", \"size\": " + std::to_string(i) + "}" + (i + 1 < 12000 ? ",\n" : "");
    }
    return text + tail + "}\n";
}

// What nlohmann's reading in one piece gives, or the text of its failure.
std::string wholeReading(const std::string& text) {
    try {
        return test::withKinds(nlohmann::json::parse(text));
    } catch (const nlohmann::json::exception& failure) {
        return failure.what();
    }
}

std::string reading(const std::string& text) {
    try {
        return test::withKinds(parseDepthLimited(toBytes(text), 16, [] { throw TooDeep(); }));
    } catch (const nlohmann::json::exception& failure) {
        return failure.what();
    } catch (const TooDeep&) {
        return "too deep";
    }
}

TEST(QuickReading, GivesWhatNlohmannsReadingGivesDownToTheKindOfEachNumber) {
    const char* const cases[] = {
        "0",
        "-0",
        "5",
        "-5",
        "[0, -0, 7, -7]",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1.5",
        "-0.0",
        "2e3",
        "1e400",
        R"({"a": 1, "a": 2, "b": {"c": [true, false, null]}})",
        R"("a\u0000b")",
        R"("\ud800")",
        R"("\ud83d\ude00 \u00e9")",
        "\xef\xbb\xbf{}",
        "1 2",
        "",
        "   ",
        "[1,]",
        "\"\x01\"",
        "\"\xc3\"",
        "[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(reading(text), wholeReading(text));
    }
    EXPECT_EQ(reading("[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]"), "too deep");
}

TEST(PiecewiseReading, GivesWhatAReadingInOnePieceGivesAndFailsAsItFails) {
    const std::string quoted = R"("a \"quoted\" name, with {braces} and [brackets]\\")";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"plain", longObject("\"x\": 1")},
        {"commas, braces and quotes in names and texts",
         longObject(quoted + ": {\"t\": " + quoted + ", \"a\": [1, {\"b\": \"}\"}, \"]\"]}")},
        {"a name given twice, far apart", longObject("\"data/f0/file-0.dat\": \"later\"")},
        {"a name given twice, both late", longObject("\"k\": 1", ", \"k\": 2")},
        {"unicode escapes and text", longObject("\"\\u00e9t\\u00e9\": \"\xc3\xa9t\xc3\xa9\"")},
        {"a trailing comma", longObject("\"x\": 1", ",")},
        {"two commas", longObject("\"x\": 1,")},
        {"a syntax fault late", longObject("\"x\": tru")},
        {"a number out of range", longObject("\"x\": 1e400")},
        {"a value after the object", longObject("\"x\": 1") + "{}"},
        {"an unclosed string", longObject("\"x\": \"open")},
        {"invalid UTF-8", longObject("\"x\": \"\xff\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.text.size(), std::size_t{2} << 20);
        EXPECT_EQ(reading(c.text), wholeReading(c.text));
    }
}

TEST(PiecewiseReading, AValueTooDeepInALatePieceIsRefused) {
    std::string deep = "\"x\": ";
    for (int i = 0; i < 20; ++i) deep += "[";
    for (int i = 0; i < 20; ++i) deep += "]";
    EXPECT_EQ(reading(longObject(deep)), "too deep");
    EXPECT_EQ(reading(longObject("\"x\": [[[[[[[[[[[[[[1]]]]]]]]]]]]]]")),
              wholeReading(longObject("\"x\": [[[[[[[[[[[[[[1]]]]]]]]]]]]]]")));
}

}  // namespace
}  // namespace gdo
