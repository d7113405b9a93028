#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "devserver/served_root.hpp"
#include "support/file_content.hpp"

namespace gdo::test {
namespace {

using nlohmann::json;

const char* const ACCOUNTS = R"({
  "alice": {"password": "wonderland", "cookie": "c00k1e", "gameserver": "127.0.0.1:7777"},
  "bare": {"password": "x"},
  "ü s&=": {"password": "a+b%", "cookie": 5},
  "mallory": {"kind": "refuse", "banner": "Your account is suspended."},
  "nobanner": {"kind": "refuse"},
  "carol": {"password": "pw", "kind": "twostep", "banner": "Enter the code", "responseToken": "tfa-carol",
            "code": "123456", "cookie": "carol-cookie", "gameserver": "gs1:7777", "wrongCodeBanner": "Wrong code"},
  "emptycode": {"kind": "twostep", "responseToken": "tfa-empty", "code": ""},
  "notoken": {"kind": "twostep"},
  "dave": {"kind": "queue", "rounds": 3, "eta": 2.9, "cookie": "dave-cookie"},
  "evan": {"kind": "queue", "rounds": 1, "eta": "12"},
  "fred": {"kind": "queue"},
  "gina": {"kind": "queue", "eta": 0, "queueToken": false},
  "zero": {"kind": "queue", "rounds": 0, "gameserver": "gs0"},
  "literal": {"reply": {"success": true}},
  "list": {"reply": ["success", "true"]},
  "garbage": {"rawReply": "<html>not json</html>"}
})";

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override { site.put("accounts.json", ACCOUNTS); }

    SplitReply login(const std::string& form) const { return split(site.postLogin(form).received); }
    json loginJson(const std::string& form) const { return json::parse(login(form).body); }

    ServedRoot site;
};

struct ReplyCase {
    const char* form;
    const char* reply;  // the exact body
};

TEST_F(LoginTest, EachAccountKindAnswersAsConfigured) {
    const std::vector<ReplyCase> cases = {
        {"username=alice&password=wonderland",
         R"({"success":"true","cookie":"c00k1e","gameserver":"127.0.0.1:7777"})"},
        {"password=wonderland&username=alice",
         R"({"success":"true","cookie":"c00k1e","gameserver":"127.0.0.1:7777"})"},
        {"username=alice&password=Wonderland", R"({"success":"false"})"},
        {"username=bare&password=x", R"({"success":"true"})"},
        {"username=%C3%BC+s%26%3D&password=a%2Bb%25", R"({"success":"true","cookie":5})"},
        {"username=%c3%bc%20s%26%3d&password=a%2bb%25", R"({"success":"true","cookie":5})"},
        {"username=%C3%BC+s%26%3D&password=a+b%25", R"({"success":"false"})"},
        {"username=nobody&password=x", R"({"success":"false"})"},
        {"username=mallory&password=",
         R"({"success":"false","banner":"Your account is suspended."})"},
        {"username=nobanner&password=x", R"({"success":"false"})"},
        {"username=carol&password=pw",
         R"({"success":"partial","banner":"Enter the code","responseToken":"tfa-carol"})"},
        {"username=notoken&password=", R"({"success":"partial"})"},
        {"appToken=123456&authToken=tfa-carol",
         R"({"success":"true","cookie":"carol-cookie","gameserver":"gs1:7777"})"},
        {"appToken=123457&authToken=tfa-carol", R"({"success":"false","banner":"Wrong code"})"},
        {"appToken=&authToken=tfa-carol", R"({"success":"false","banner":"Wrong code"})"},
        {"appToken=&authToken=tfa-empty", R"({"success":"true"})"},
        {"appToken=1&authToken=tfa-empty", R"({"success":"false"})"},
        {"appToken=123456&authToken=tfa-other",
         R"({"success":"false","banner":"Unknown two-step token"})"},
        {"username=zero&password=", R"({"success":"true","gameserver":"gs0"})"},
        {"username=gina&password=", R"({"success":"delayed","eta":0})"},
        {"queueToken=q-0000000000000000", R"({"success":"false","banner":"Unknown queue token"})"},
        {"username=literal&password=", R"({"success":true})"},
        {"username=list&password=", R"(["success","true"])"},
        {"username=garbage&password=", "<html>not json</html>"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.form);
        const SplitReply reply = login(c.form);
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(reply.header("content-type"), "application/json");
        EXPECT_EQ(reply.body, c.reply);
    }
}

TEST_F(LoginTest, MalformedFormsAndWrongTargetsAreRefused) {
    const std::vector<std::pair<std::string, const char*>> cases = {
        {postRequest("/api/login?format=json", "username=alice"), "HTTP/1.1 400"},
        {postRequest("/api/login?format=json", "username=alice&password=x&extra=1"),
         "HTTP/1.1 400"},
        {postRequest("/api/login?format=json", "username=a&username=b&password=x"), "HTTP/1.1 400"},
        {postRequest("/api/login?format=json", "username=al%zzice&password=wonderland"),
         "HTTP/1.1 400"},
        {postRequest("/api/login?format=json", "username=alice&password=wonderland%"),
         "HTTP/1.1 400"},
        {postRequest("/api/login?format=json", ""), "HTTP/1.1 400"},
        {postRequest("/api/login", "username=alice&password=wonderland"), "HTTP/1.1 404"},
        {postRequest("/api/login?format=xml", "username=alice&password=wonderland"),
         "HTTP/1.1 404"},
        {getRequest("/api/login?format=json"), "HTTP/1.1 404"},
    };
    for (const auto& [request, status] : cases) {
        SCOPED_TRACE(request);
        EXPECT_EQ(split(site.send(request).received).statusLine.substr(0, 12), status);
    }
}

struct QueueCase {
    const char* user;
    int rounds;
    json eta;  // null: absent
    json success;
};

TEST_F(LoginTest, QueuesLastTheirRoundsAndCheckEveryToken) {
    const std::vector<QueueCase> cases = {
        {"dave", 3, 2.9, {{"success", "true"}, {"cookie", "dave-cookie"}}},
        {"evan", 1, "12", {{"success", "true"}}},
        {"fred", 1, nullptr, {{"success", "true"}}},
    };
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(c.user);
        json reply = loginJson(std::string("username=") + c.user + "&password=");
        std::vector<std::string> tokens;
        for (int round = 1; round <= c.rounds; ++round) {
            ASSERT_EQ(reply["success"], "delayed");
            EXPECT_EQ(reply.contains("eta"), !c.eta.is_null());
            if (!c.eta.is_null()) {
                EXPECT_EQ(reply["eta"], c.eta);
            }
            const std::string token = reply["queueToken"].get<std::string>();
            EXPECT_TRUE(token.starts_with("q-") && token.size() == 18) << token;
            for (const std::string& earlier : tokens) {
                EXPECT_NE(token, earlier);
                EXPECT_EQ(loginJson("queueToken=" + earlier)["banner"], "Unknown queue token");
            }
            EXPECT_EQ(loginJson("queueToken=" + token + "x")["banner"], "Unknown queue token");
            tokens.push_back(token);
            reply = loginJson("queueToken=" + token);
        }
        EXPECT_EQ(reply, c.success);
        EXPECT_EQ(loginJson("queueToken=" + tokens.back())["banner"], "Unknown queue token");
    }
}

TEST_F(LoginTest, RecordHoldsEveryLoginRequestByteForByteAndNothingElse) {
    const std::string first =
        postRequest("/api/login?format=json", "username=alice&password=wonder+land%26");
    const std::string second =
        "POST /api/login?format=json HTTP/1.1\r\nHost: 127.0.0.1:1\r\n"
        "Accept-Encoding: identity\r\nContent-Length: 13\r\n"
        "Content-type: application/x-www-form-urlencoded\r\n\r\nqueueToken=q-";
    const std::string wrongQuery = postRequest("/api/login?format=xml", "username=a&password=b");
    site.put("faults.json", R"({"/api/login": {"close_without_status": true}})");
    site.send(first);
    site.put("faults.json", "{}");
    site.send(second);
    site.get("/api/login?format=json");
    site.send(postRequest("/status", "username=a&password=b"));
    site.send(wrongQuery);
    EXPECT_EQ(fileContent(site.loginRecord()), first + second + wrongQuery);
    struct stat status {};
    ASSERT_EQ(::stat(site.loginRecord().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

struct LoginFaultCase {
    const char* fault;
    bool head;             // whether the reply has a head
    std::string expected;  // its status line, or else every byte received
};

TEST_F(LoginTest, FaultsOnTheLoginPathOverrideEveryLoginReply) {
    const std::vector<LoginFaultCase> cases = {
        {R"({"close_without_status": true})", false, ""},
        {R"({"malformed_status": "HTTP/1.1 2OO OK"})", false, "HTTP/1.1 2OO OK\r\n\r\n"},
        {R"({"status": 503})", true, "HTTP/1.1 503 Service Unavailable"},
        {R"({"redirect": "https://127.0.0.1:1/", "status": 302})", true, "HTTP/1.1 302 Found"},
    };
    for (const LoginFaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        site.put("faults.json", std::string(R"({"/api/login": )") + c.fault + "}");
        for (const char* form :
             {"username=alice&password=wonderland", "appToken=1&authToken=tfa-carol"}) {
            const Exchange exchanged = site.postLogin(form);
            EXPECT_EQ(exchanged.ending, Ending::CloseNotify);
            EXPECT_EQ(c.head ? split(exchanged.received).statusLine : exchanged.received,
                      c.expected);
        }
    }
    site.put("faults.json", R"({"/api/login": {"body": "not json"}})");
    EXPECT_EQ(login("username=alice&password=wonderland").body, "not json");
}

TEST_F(LoginTest, UnusableAccountFilesAreReported) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"{", "accounts.json is not valid JSON\n"},
        {"[]", "accounts.json must be an object\n"},
        {R"({"alice": {"kind": "admin"}})", "alice: unknown kind admin\n"},
        {R"({"alice": {"cookies": "c"}})", "alice: unknown key cookies\n"},
        {R"({"alice": {"rounds": -1}})", "alice: rounds must be a whole number >= 0\n"},
    };
    for (const auto& [file, complaint] : cases) {
        SCOPED_TRACE(file);
        site.put("accounts.json", file);
        const SplitReply reply = login("username=alice&password=wonderland");
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 500 Internal Server Error");
        EXPECT_EQ(reply.body, complaint);
    }
    std::filesystem::remove(site.root() / "accounts.json");
    EXPECT_EQ(login("username=alice&password=wonderland").body, R"({"success":"false"})");
}

}  // namespace
}  // namespace gdo::test
