#include "launcher/form_encoding.hpp"

#include <gtest/gtest.h>

namespace gdo {
namespace {

struct EncodingCase {
    const char* what;
    FormFields fields;
    std::string expected;
};

TEST(FormEncoding, EncodesByteByByte) {
    const std::vector<EncodingCase> cases = {
        {"kept characters", {{"username", "Az09_.-"}}, "username=Az09_.-"},
        {"space becomes plus", {{"username", "glimmer fan"}}, "username=glimmer+fan"},
        {"ampersand and equals", {{"password", "a&b=c"}}, "password=a%26b%3Dc"},
        {"plus, percent, tilde, star", {{"password", "+%~*"}}, "password=%2B%25%7E%2A"},
        {"non-ASCII as UTF-8 bytes",
         {{"username", "J\xC3\xB6rg \xE2\x82\xAC"}},
         "username=J%C3%B6rg+%E2%82%AC"},
        {"control bytes and NUL", {{"x", std::string("\t\n\0", 3)}}, "x=%09%0A%00"},
        {"byte 0xFF", {{"x", "\xFF"}}, "x=%FF"},
        {"empty value", {{"appToken", ""}, {"authToken", "t"}}, "appToken=&authToken=t"},
        {"names are encoded too", {{"a b&", "v"}}, "a+b%26=v"},
        {"fields in order", {{"username", "u"}, {"password", "p"}}, "username=u&password=p"},
        {"no fields", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(formEncode(c.fields), c.expected) << c.what;
}

}  // namespace
}  // namespace gdo
