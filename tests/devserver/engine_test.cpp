#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/file_content.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

using nlohmann::json;

// Starts the stand-in engine in `dir` with `variables` added to (or, when null, removed from)
// this process's environment, and returns its raw wait status.
int runEngine(const std::filesystem::path& dir,
              const std::map<std::string, std::optional<std::string>>& variables,
              const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> command = {GDO_ENGINE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess engine({.command = command, .environment = variables, .workDir = dir});
    return engine.wait();
}

struct EngineCase {
    const char* name;
    std::map<std::string, std::optional<std::string>> variables;
    std::optional<int> exitStatus;  // none: ended by `signal`
    int signal;
    json recorded;  // null: nothing recorded
};

TEST(StandInEngine, RecordsWhatItWasGivenAndEndsAsAsked) {
    const std::vector<EngineCase> cases = {
        {"both values, defaults",
         {{"GDO_PLAYCOOKIE", "c00k1e"},
          {"GDO_GAMESERVER", "127.0.0.1:7777"},
          {"GDO_ENGINE_RUN_MS", "0"}},
         0,
         0,
         {{"GDO_PLAYCOOKIE", "c00k1e"},
          {"GDO_GAMESERVER", "127.0.0.1:7777"},
          {"arguments", json::array()}}},
        {"neither value, exit 1",
         {{"GDO_PLAYCOOKIE", std::nullopt},
          {"GDO_GAMESERVER", std::nullopt},
          {"GDO_ENGINE_EXIT", "1"},
          {"GDO_ENGINE_RUN_MS", "10"}},
         1,
         0,
         {{"GDO_PLAYCOOKIE", nullptr}, {"GDO_GAMESERVER", nullptr}, {"arguments", json::array()}}},
        {"empty values, exit 255",
         {{"GDO_PLAYCOOKIE", ""},
          {"GDO_GAMESERVER", "NoServerGiven"},
          {"GDO_ENGINE_EXIT", "255"},
          {"GDO_ENGINE_RUN_MS", "0"}},
         255,
         0,
         {{"GDO_PLAYCOOKIE", ""},
          {"GDO_GAMESERVER", "NoServerGiven"},
          {"arguments", json::array()}}},
        {"killed",
         {{"GDO_PLAYCOOKIE", "k"},
          {"GDO_GAMESERVER", "g"},
          {"GDO_ENGINE_EXIT", "SIGKILL"},
          {"GDO_ENGINE_RUN_MS", "0"}},
         std::nullopt,
         SIGKILL,
         {{"GDO_PLAYCOOKIE", "k"}, {"GDO_GAMESERVER", "g"}, {"arguments", json::array()}}},
        {"crashed",
         {{"GDO_PLAYCOOKIE", "k"},
          {"GDO_GAMESERVER", "g"},
          {"GDO_ENGINE_EXIT", "SIGSEGV"},
          {"GDO_ENGINE_RUN_MS", "0"}},
         std::nullopt,
         SIGSEGV,
         {{"GDO_PLAYCOOKIE", "k"}, {"GDO_GAMESERVER", "g"}, {"arguments", json::array()}}},
        {"unreadable exit", {{"GDO_ENGINE_EXIT", "SIGTERM"}}, 64, 0, nullptr},
        {"exit out of range", {{"GDO_ENGINE_EXIT", "256"}}, 64, 0, nullptr},
        {"unreadable run time", {{"GDO_ENGINE_RUN_MS", "-5"}}, 64, 0, nullptr},
    };
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const int status = runEngine(dir.path(), c.variables);
        if (c.exitStatus) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), *c.exitStatus);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        const auto record = dir / "engine-record.jsonl";
        if (c.recorded.is_null()) {
            EXPECT_FALSE(std::filesystem::exists(record));
        } else {
            const std::string line = fileContent(record);
            EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
            EXPECT_EQ(json::parse(line), c.recorded);
        }
    }
}

TEST(StandInEngine, AppendsOneLinePerStartToTheNamedRecordAndRunsForItsTime) {
    TempDir dir;
    const std::string record = (dir / "seen.jsonl").string();
    const auto start = std::chrono::steady_clock::now();
    runEngine(
        dir.path(),
        {{"GDO_ENGINE_RECORD", record}, {"GDO_PLAYCOOKIE", "first"}, {"GDO_GAMESERVER", "a"}});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    runEngine(dir.path(),
              {{"GDO_ENGINE_RECORD", record},
               {"GDO_PLAYCOOKIE", "sëcond"},
               {"GDO_GAMESERVER", "b"},
               {"GDO_ENGINE_RUN_MS", "0"}},
              {"--flag", "x"});
    EXPECT_EQ(fileContent(record),
              R"({"GDO_PLAYCOOKIE":"first","GDO_GAMESERVER":"a","arguments":[]})"
              "\n"
              R"({"GDO_PLAYCOOKIE":"sëcond","GDO_GAMESERVER":"b","arguments":["--flag","x"]})"
              "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "engine-record.jsonl"));
}

}  // namespace
}  // namespace gdo::test
