// LaunchGame in a real launcher process: the stand-in engine started after a login against the
// dev server, the messages around its run, and what it was handed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "login/login_site.hpp"
#include "login/window_messages.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"

namespace gdo::test {
namespace {

using nlohmann::json;
using namespace messagetypes;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string COOKIE = "c00k1e-9d2e-secret";
const std::string PASSWORD = "Pw-51ab-secret";

json account(const std::string& cookie = COOKIE, const std::string& gameserver = "127.0.0.1:7777") {
    return {{"password", PASSWORD}, {"cookie", cookie}, {"gameserver", gameserver}};
}

LoginRun::Options engineEnding(const std::string& exit, const std::string& runMs = "100") {
    return {.environment = {{"GDO_ENGINE_EXIT", exit}, {"GDO_ENGINE_RUN_MS", runMs}}};
}

void logIn(LoginRun& run) {
    run.sendCredentials("alice", PASSWORD);
    run.expect(AUTHING);
}

// Takes the farewell and the hide, checking the pause between them.
void expectGameStarted(LoginRun& run) {
    run.expect(FAREWELL);
    const auto farewell = Clock::now();
    run.expect(json(LAUNCHER_HIDE));
    EXPECT_GE(Clock::now() - farewell, 200ms) << "a quarter second between farewell and hide";
}

void expectNoSecrets(const LoginRun& run) {
    const std::string written = run.everythingWritten();
    EXPECT_EQ(written.find(COOKIE), std::string::npos) << "the play cookie leaked";
    EXPECT_EQ(written.find(PASSWORD), std::string::npos) << "the password leaked";
}

TEST(LaunchGame, MessageOrderForEachWayTheGameEnds) {
    struct Case {
        const char* exit;
        std::vector<json> afterHide;
    };
    const std::vector<Case> cases = {
        {"0",
         {json(LAUNCHER_CLEAR_PASSWORD), json(LAUNCHER_SHOW), json(LAUNCHER_ENABLE_CONTROLS),
          status(localizer::GUI_PlayAgain)}},
        {"1", {json(LAUNCHER_SHOW), json(LAUNCHER_PLAY_RETRY)}},
        {"SIGKILL", {json(LAUNCHER_SHOW), json(LAUNCHER_PLAY_RETRY)}},
    };
    AccountSite site;
    site.setAccounts({{"alice", account()}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit);
        LoginRun run(site, engineEnding(c.exit));
        run.reachCredentials();
        logIn(run);
        expectGameStarted(run);
        for (const auto& message : c.afterHide) run.expect(message);
        run.expectQuiet(1800ms);  // after a normal end GetCredentials keeps the status line
        EXPECT_TRUE(run.launcher().running());
        ASSERT_EQ(run.engineStarts().size(), 1u);
        EXPECT_EQ(run.engineStarts()[0], json({{"GDO_PLAYCOOKIE", COOKIE},
                                               {"GDO_GAMESERVER", "127.0.0.1:7777"},
                                               {"arguments", json::array()}}));
        expectNoSecrets(run);
    }
}

TEST(LaunchGame, PollsEveryOneAndAHalfSeconds) {
    AccountSite site;
    site.setAccounts({{"alice", account()}});
    LoginRun run(site, engineEnding("0", "2000"));
    run.reachCredentials();
    logIn(run);
    run.expect(FAREWELL);
    const auto farewell = Clock::now();
    run.expect(json(LAUNCHER_HIDE));
    run.expect(json(LAUNCHER_CLEAR_PASSWORD));
    // Polls at 0.25 s and 1.75 s find the engine running; the one at 3.25 s sees its end.
    const auto seen = Clock::now() - farewell;
    EXPECT_GE(seen, 3000ms);
    EXPECT_LT(seen, 3900ms);
}

TEST(LaunchGame, NormalEndWaitsForANewLoginAndRelaunchesWithItsValues) {
    AccountSite site;
    site.setAccounts({{"alice", account("first-cookie", "gs-one:1")}});
    LoginRun run(site, engineEnding("0"));
    run.reachCredentials();
    logIn(run);
    expectGameStarted(run);
    for (int i = 0; i < 3; ++i) run.next();  // clear password, show, enable controls
    run.expect(status(localizer::GUI_PlayAgain));
    const auto playAgain = Clock::now();
    site.setAccounts({{"alice", {{"password", PASSWORD}}}});  // the next login has no values
    run.sendCredentials("alice", PASSWORD);
    run.expect(AUTHING, "a new pair is taken, with no status clearing before it");
    EXPECT_GE(Clock::now() - playAgain, 1400ms) << "a second and a half before GetCredentials";
    expectGameStarted(run);
    const auto starts = run.engineStarts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0]["GDO_PLAYCOOKIE"], "first-cookie");
    EXPECT_EQ(starts[0]["GDO_GAMESERVER"], "gs-one:1");
    EXPECT_EQ(starts[1]["GDO_PLAYCOOKIE"], "NoCookieGiven");
    EXPECT_EQ(starts[1]["GDO_GAMESERVER"], "NoServerGiven");
}

TEST(LaunchGame, CrashAskedAndRetriedWithTheStoredCredentials) {
    AccountSite site;
    site.setAccounts({{"alice", account()}});
    LoginRun run(site, engineEnding("1"));
    run.reachCredentials();
    logIn(run);
    std::string firstLogin;
    for (int attempt = 0; attempt < 2; ++attempt) {
        expectGameStarted(run);
        if (attempt == 0) firstLogin = site.loginRequests();
        run.expect(json(LAUNCHER_SHOW));
        run.expect(json(LAUNCHER_PLAY_RETRY));
        if (attempt == 0) {
            run.launcher().send(true);
            run.expect(status(""), "GetCredentials clears the line and submits at once");
            run.expect(AUTHING);
        }
    }
    EXPECT_EQ(site.loginRequests(), firstLogin + firstLogin)
        << "the retry sent the same credentials again";
    run.launcher().send(false);
    run.expect(json(LAUNCHER_EXIT));
    EXPECT_EQ(run.launcher().waitForExit(), 0);
    EXPECT_EQ(run.engineStarts().size(), 2u);
    expectNoSecrets(run);
}

TEST(LaunchGame, OwnerExecuteBitAddedWhenMissing) {
    const std::vector<std::pair<mode_t, mode_t>> cases = {{0644, 0744}, {0755, 0755}, {0604, 0704}};
    AccountSite site;
    site.setAccounts({{"alice", account()}});
    for (const auto& [before, after] : cases) {
        LoginRun run(site, engineEnding("0"));
        const std::string engine = (run.workDir() / "GDOEngine").string();
        ASSERT_EQ(::chmod(engine.c_str(), before), 0);
        run.reachCredentials();
        logIn(run);
        run.expect(FAREWELL);
        struct stat mode {};
        ASSERT_EQ(::stat(engine.c_str(), &mode), 0);
        EXPECT_EQ(mode.st_mode & 07777, after) << std::oct << before;
    }
}

// Logs in and expects the launch to take the crash path before anything of it is posted; the
// first line of the crash report.
std::string crashLineOfTheLaunch(LoginRun& run) {
    run.reachCredentials();
    logIn(run);
    run.expect(json::array({LAUNCHER_ERROR, localizer::ERR_UnknownTraceback, true}),
               "nothing of the launch was posted before the failure");
    EXPECT_EQ(run.launcher().waitForExit(), 0);
    const std::string report = run.crashReport();
    return report.substr(0, report.find('\n'));
}

TEST(LaunchGame, MissingEngineTakesTheCrashPath) {
    AccountSite site;
    site.setAccounts({{"alice", account()}});
    LoginRun run(site, {.engine = false});
    EXPECT_EQ(crashLineOfTheLaunch(run),
              "gdo::platform::GameStartError: cannot read the mode of GDOEngine: No such file or "
              "directory");
    expectNoSecrets(run);
}

// The environment ends a value at its first NUL; the engine must never start with a value cut
// short there.
TEST(LaunchGame, ValueWithANulTakesTheCrashPathBeforeTheEngineStarts) {
    const std::string withNul = std::string("c00k1e") + '\0' + "-rest";
    const struct {
        const char* variable;
        json account;
    } cases[] = {
        {"GDO_PLAYCOOKIE", account(withNul)},
        {"GDO_GAMESERVER", account(COOKIE, std::string("127.0.0.1") + '\0' + ":7777")},
    };
    AccountSite site;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        site.setAccounts({{"alice", c.account}});
        LoginRun run(site, engineEnding("0"));
        EXPECT_EQ(crashLineOfTheLaunch(run),
                  std::string("gdo::platform::GameStartError: cannot set ") + c.variable +
                      ": the value holds a NUL character");
        EXPECT_TRUE(run.engineStarts().empty());
        expectNoSecrets(run);
    }
}

}  // namespace
}  // namespace gdo::test
