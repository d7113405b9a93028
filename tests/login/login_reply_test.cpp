#include "launcher/login_reply.hpp"

#include <gtest/gtest.h>

#include "launcher/whole_number.hpp"

namespace gdo {
namespace {

using nlohmann::json;

TEST(LoginReply, TopLevelMustBeAnObject) {
    for (const char* text : {"[]", "\"true\"", "null", "5", "[{\"success\":\"true\"}]"}) {
        const json reply = json::parse(text);
        EXPECT_THROW(LoginReply{reply}, LoginReplyError) << text;
    }
}

TEST(LoginReply, SuccessIsComparedAsText) {
    struct Case {
        const char* reply;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {R"({})", "false"},
        {R"({"success":"true"})", "true"},
        {R"({"success":"True"})", "True"},
        {R"({"success":true})", std::nullopt},
        {R"({"success":false})", std::nullopt},
        {R"({"success":null})", std::nullopt},
        {R"({"success":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        const json reply = json::parse(c.reply);
        EXPECT_EQ(LoginReply(reply).success(), c.expected) << c.reply;
    }
}

TEST(LoginReply, TextFieldsTakeDefaultsOnlyWhenAbsent) {
    const json reply = json::parse(R"({"cookie":"c","banner":"","token":null,"number":5})");
    const LoginReply answer(reply);
    EXPECT_EQ(answer.text("cookie", "NoCookieGiven"), "c");
    EXPECT_EQ(answer.text("gameserver", "NoServerGiven"), "NoServerGiven");
    EXPECT_EQ(answer.text("banner", "fallback"), "");
    EXPECT_THROW(answer.text("number", "x"), LoginReplyError);
    EXPECT_THROW(answer.text("token", "x"), LoginReplyError);
    EXPECT_EQ(answer.optionalText("cookie"), "c");
    EXPECT_EQ(answer.optionalText("token"), std::nullopt);
    EXPECT_EQ(answer.optionalText("absent"), std::nullopt);
    EXPECT_THROW(answer.optionalText("number"), LoginReplyError);
}

TEST(LoginReply, EtaConversion) {
    struct Case {
        const char* eta;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"12", 12},
        {"2.9", 2},
        {"-2.9", -2},
        {"-7", -7},
        {"1e3", 1000},
        {"\"12\"", 12},
        {"\" +012 \"", 12},
        {"\"-3\"", -3},
        {"\"0\"", 0},
        {"9223372036854775807", 9223372036854775807},
    };
    for (const auto& c : cases) {
        const json reply = json::parse(std::string(R"({"eta":)") + c.eta + "}");
        EXPECT_EQ(LoginReply(reply).wholeSeconds("eta", 5), c.expected) << c.eta;
    }
    const json absent = json::parse("{}");
    EXPECT_EQ(LoginReply(absent).wholeSeconds("eta", 5), 5);
}

TEST(LoginReply, EtaThatIsNoWholeNumberFails) {
    for (const char* eta :
         {"null", "true", "[]", "{}", "\"2.5\"", "\"\"", "\"abc\"", "\"1_0\"", "\"0x10\"", "1e300",
          "18446744073709551615", "\"99999999999999999999\""}) {
        const json reply = json::parse(std::string(R"({"eta":)") + eta + "}");
        EXPECT_THROW(LoginReply(reply).wholeSeconds("eta", 5), Error) << eta;
    }
}

}  // namespace
}  // namespace gdo
