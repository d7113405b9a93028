// LaunchGame in a real launcher process: the stand-in engine started after a login against the
// dev server, the messages around its run, and what it was handed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "login/login_site.hpp"
#include "login/window_messages.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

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

// The report replaces a link standing at its name, as every file the launcher writes is replaced:
// the link's target keeps its content.
TEST(LaunchGame, TheCrashReportReplacesALinkAtItsNameWithoutWritingThroughIt) {
    AccountSite site;
    site.setAccounts({{"alice", account()}});
    LoginRun run(site, {.engine = false});
    TempDir elsewhere;
    const std::string victim = (elsewhere / "victim.txt").string();
    { std::ofstream(victim) << "precious"; }
    std::filesystem::create_symlink(victim, run.workDir() / "crash.txt");
    run.reachCredentials();
    logIn(run);
    run.expect(json::array({LAUNCHER_ERROR, localizer::ERR_UnknownTraceback, true}));
    EXPECT_EQ(run.launcher().waitForExit(), 0);
    EXPECT_EQ(fileContent(victim), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(run.workDir() / "crash.txt"));
    EXPECT_TRUE(run.crashReport().starts_with("gdo::platform::GameStartError: "));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(run.workDir()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"crash.txt"}) << "no temporary file stays";
}

bool waitForOutput(ChildProcess& process, const std::string& text) {
    for (int i = 0; i < 250; ++i) {
        if (process.standardOutput().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

const std::string WAITING = "Waiting for another run on ";

ChildProcess startGdoPatch(const AccountSite& site, const std::filesystem::path& install) {
    return ChildProcess(
        {.command = {GDO_PATCH, "--server", site.authority(), "--ca", site.caFile().string()},
         .environment = {{"PATCHER_BASE", install.string()}},
         .workDir = install});
}

// One install, one writer: a patch run started while the game runs waits until it has ended.
TEST(LaunchGame, APatchRunStartedDuringTheGameWaitsForItsEnd) {
    AccountSite site;
    site.setAccounts({{"alice", account()}});
    LoginRun run(site, engineEnding("0", "2500"));
    run.reachCredentials();
    logIn(run);
    expectGameStarted(run);
    ChildProcess patch = startGdoPatch(site, run.workDir());
    EXPECT_TRUE(waitForOutput(patch, WAITING)) << patch.standardOutput();
    EXPECT_TRUE(patch.running());
    run.expect(json(LAUNCHER_CLEAR_PASSWORD));
    run.expect(json(LAUNCHER_SHOW));
    const std::optional<int> status = patch.waitFor(5s);
    ASSERT_TRUE(status) << "the patch run goes on once the game has ended";
    EXPECT_EQ(ChildProcess::exitCode(*status), 0) << patch.standardError();
    EXPECT_EQ(run.launcher().standardOutput().find(WAITING), std::string::npos);
}

// And the other way round: the launcher's Patch stage waits for a run that holds the install,
// then goes on as after any patch run.
TEST(LaunchGame, ThePatchStageWaitsForARunThatHoldsTheInstall) {
    AccountSite site;
    site.setAccounts({{"alice", account()}});
    site.putJson(
        "content/patchmanifest.txt",
        {{"data.bin", {{"hash", std::string(40, '0')}, {"compHash", std::string(40, '1')}}}});
    site.setFaults({{"/patches/data.bin", {{"delay_ms", 2000}, {"status", 404}}}});
    TempDir install;
    ChildProcess patch = startGdoPatch(site, install.path());
    ASSERT_TRUE(waitForOutput(patch, "File did not exist, downloading fresh..."))
        << patch.standardOutput();

    LoginRun run(site, {.environment = {{"PATCHER_BASE", install.path().string()}}});
    for (int i = 0; i < 100 && run.launcher().standardOutput().find(WAITING) == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(20ms);
    }
    const std::string whileWaiting = run.launcher().standardOutput();
    EXPECT_NE(whileWaiting.find(WAITING + install.path().string() + " to finish...\n"),
              std::string::npos)
        << whileWaiting;
    EXPECT_EQ(whileWaiting.find("Updating file"), std::string::npos) << "nothing while it waits";
    EXPECT_TRUE(patch.running());
    run.reachCredentials();  // the stage's normal end, no failure status
    // Its one file answers 404 from the only mirror: the run ends with that file outdated.
    EXPECT_EQ(ChildProcess::exitCode(patch.wait()), 3);
    EXPECT_NE(run.launcher().standardOutput().find("Updating file 1 of 1, data.bin..."),
              std::string::npos);
}

}  // namespace
}  // namespace gdo::test
