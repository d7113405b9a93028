// The password, the two-step code and the play cookie, as marker values, through every path of a
// launcher run: logins that succeed, fail, pass two steps or wait in the queue, the game ending
// and crashing, the account server failing, and failures inside login states that take the
// crash path. None of the three ever shows on standard output, standard error, in crash.txt or
// in any file under the launcher's working directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "login/login_site.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"
#include "support/file_content.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using gdo::test::LoginRun;
using nlohmann::json;
using namespace gdo::messagetypes;
using namespace std::chrono_literals;

const std::string PASSWORD = "PasswordMarker-7d1c0e";
const std::string CODE = "CodeMarker-55a2b9";
const std::string COOKIE = "CookieMarker-93fe41";
const json FATAL = json::array({LAUNCHER_ERROR, gdo::localizer::ERR_UnknownTraceback, true});

// Takes messages until `wanted` arrives.
void waitFor(LoginRun& run, const json& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (run.next(15s) == wanted) return;
    }
    FAIL() << "never received " << wanted.dump();
}

json account(json fields) {
    fields["password"] = PASSWORD;
    return fields;
}

struct Path {
    const char* what;
    json account;                                    // the account "player"
    json faults;                                     // of the dev server
    std::map<std::string, std::string> environment;  // for the launcher and the engine
    bool engine;                                     // GDOEngine in the working directory
    bool crashes;                                    // the run ends through the crash path
    int launches;  // times the engine must have seen the cookie: the cookie got that far
    std::function<void(LoginRun&)> drive;  // after the credentials are sent
};

const std::map<std::string, std::string> GAME_ENDS = {{"GDO_ENGINE_RUN_MS", "100"}};
const std::map<std::string, std::string> GAME_CRASHES = {{"GDO_ENGINE_RUN_MS", "100"},
                                                         {"GDO_ENGINE_EXIT", "1"}};

const Path PATHS[] = {
    {"login and a game that ends", account({{"cookie", COOKIE}}), json::object(), GAME_ENDS, true,
     false, 1,
     [](LoginRun& run) {
         waitFor(run, json::array({LAUNCHER_STATUS, gdo::localizer::GUI_PlayAgain}));
     }},
    {"a crashed game and a retried login", account({{"cookie", COOKIE}}), json::object(),
     GAME_CRASHES, true, false, 2,
     [](LoginRun& run) {
         waitFor(run, json(LAUNCHER_PLAY_RETRY));
         run.launcher().send(true);
         waitFor(run, json(LAUNCHER_PLAY_RETRY));
     }},
    {"a refused login",
     {{"password", "another"}},
     json::object(),
     {},
     true,
     false,
     0,
     [](LoginRun& run) { waitFor(run, json(LAUNCHER_CLEAR_PASSWORD)); }},
    {"two steps",
     account({{"kind", "twostep"}, {"responseToken", "t"}, {"code", CODE}, {"cookie", COOKIE}}),
     json::object(), GAME_ENDS, true, false, 1,
     [](LoginRun& run) {
         waitFor(run, json::array({LAUNCHER_REQUEST_TFA, ""}));
         run.launcher().send(CODE);
         waitFor(run, json::array({LAUNCHER_STATUS, gdo::localizer::GUI_PlayAgain}));
     }},
    {"a wrong two-step code",
     account({{"kind", "twostep"}, {"responseToken", "t"}, {"code", "other"}}),
     json::object(),
     {},
     true,
     false,
     0,
     [](LoginRun& run) {
         waitFor(run, json::array({LAUNCHER_REQUEST_TFA, ""}));
         run.launcher().send(CODE);
         waitFor(run, json(LAUNCHER_CLEAR_PASSWORD));
     }},
    {"the login queue", account({{"kind", "queue"}, {"rounds", 1}, {"eta", 0}, {"cookie", COOKIE}}),
     json::object(), GAME_ENDS, true, false, 1,
     [](LoginRun& run) {
         waitFor(run, json::array({LAUNCHER_STATUS, gdo::localizer::GUI_PlayAgain}));
     }},
    {"an account server without a status line",
     account({}),
     {{"/api/login", {{"close_without_status", true}}}},
     {},
     true,
     false,
     0,
     [](LoginRun& run) {
         waitFor(run, json::array({LAUNCHER_ERROR,
                                   gdo::localizer::codedError(gdo::localizer::ErrorCode::ERR006)}));
     }},
    {"an account server answering 500",
     account({}),
     {{"/api/login", {{"status", 500}}}},
     {},
     true,
     false,
     0,
     [](LoginRun& run) {
         waitFor(run, json::array({LAUNCHER_ERROR, gdo::localizer::non200Error(500)}));
     }},
    {"a reply that is not JSON",
     account({{"rawReply", "<html>" + PASSWORD + "</html>"}}),
     json::object(),
     {},
     true,
     false,
     0,
     [](LoginRun& run) { waitFor(run, json(LAUNCHER_EXIT)); }},
    {"a crash in the queue: an eta that is a list",
     account({{"kind", "queue"}, {"eta", json::array({1, 2})}}),
     json::object(),
     {},
     true,
     true,
     0,
     [](LoginRun& run) { waitFor(run, FATAL); }},
    {"a crash after the code: a cookie that is no text",
     account({{"kind", "twostep"},
              {"responseToken", "t"},
              {"code", CODE},
              {"cookie", json::array({COOKIE})}}),
     json::object(),
     {},
     true,
     true,
     0,
     [](LoginRun& run) {
         waitFor(run, json::array({LAUNCHER_REQUEST_TFA, ""}));
         run.launcher().send(CODE);
         waitFor(run, FATAL);
     }},
    {"a crash at the launch: no engine",
     account({{"cookie", COOKIE}}),
     json::object(),
     {},
     false,
     true,
     0,
     [](LoginRun& run) { waitFor(run, FATAL); }},
};

// Everything the launcher wrote: its two output streams and every file under its working
// directory, crash.txt among them.
std::string everythingWritten(const LoginRun& run) {
    std::string written = run.everythingWritten();
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(run.workDir())) {
        if (entry.is_regular_file()) written += gdo::test::fileContent(entry.path());
    }
    return written;
}

TEST(Secrets, NeverWrittenOnAnyPath) {
    gdo::test::AccountSite site;
    for (const Path& path : PATHS) {
        SCOPED_TRACE(path.what);
        site.setAccounts({{"player", path.account}});
        site.setFaults(path.faults);
        gdo::test::TempDir records;
        std::map<std::string, std::string> environment = path.environment;
        environment["GDO_ENGINE_RECORD"] = (records / "engine.jsonl").string();
        LoginRun run(site, {.environment = environment, .engine = path.engine});
        run.reachCredentials();
        run.sendCredentials("player", PASSWORD);
        path.drive(run);
        std::this_thread::sleep_for(200ms);  // whatever is still being written

        const std::string written = everythingWritten(run);
        for (const std::string& secret : {PASSWORD, CODE, COOKIE}) {
            EXPECT_EQ(written.find(secret), std::string::npos) << secret << " was written";
        }
        EXPECT_EQ(fs::exists(run.workDir() / "crash.txt"), path.crashes);
        std::string seen;
        if (fs::exists(records / "engine.jsonl"))
            seen = gdo::test::fileContent(records / "engine.jsonl");
        std::size_t launches = 0;
        for (std::size_t at = seen.find(COOKIE); at != std::string::npos;
             at = seen.find(COOKIE, at + 1))
            ++launches;
        EXPECT_EQ(launches, static_cast<std::size_t>(path.launches))
            << "the cookie reached the engine";
    }
}

// How often `secret` stands in the writable memory of process `pid`, freed memory included.
std::size_t copiesInMemory(pid_t pid, const std::string& secret) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream maps(proc + "/maps");
    const int memory = ::open((proc + "/mem").c_str(), O_RDONLY);
    if (memory < 0) throw std::runtime_error("cannot read the memory of " + proc);
    std::size_t copies = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        if (permissions.substr(0, 2) != "rw") continue;
        const std::uint64_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        // Reservations of that size (a sanitizer's shadow memory) hold no program data.
        if (end - start > (std::uint64_t{1} << 32)) continue;
        // Read in pieces that overlap by less than a secret, so each copy is counted once.
        constexpr std::uint64_t PIECE = 1 << 20;
        std::string bytes(PIECE + secret.size() - 1, '\0');
        for (std::uint64_t from = start; from < end; from += PIECE) {
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), end - from));
            const ssize_t read = ::pread(memory, bytes.data(), wanted, static_cast<off_t>(from));
            if (read <= 0) break;
            const std::string_view piece(bytes.data(), static_cast<std::size_t>(read));
            for (auto at = piece.find(secret); at != std::string_view::npos;
                 at = piece.find(secret, at + 1))
                ++copies;
        }
    }
    ::close(memory);
    return copies;
}

// Whether this system writes a core dump for a process that may dump: a child aborts to see.
bool coreDumpsAreWritten(const fs::path& where) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(where.c_str()) != 0) ::_exit(1);
        ::signal(SIGABRT, SIG_DFL);
        ::abort();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WCOREDUMP(status);
}

// While the game runs the launcher process holds the password once (the stored pair, which a
// retry after a crash submits again) and the cookie once (its environment, which the game
// inherited), and a crash of the launcher itself dumps no core that could carry them.
TEST(Secrets, WhileTheGameRunsOnlyTheNeededCopiesAreHeldAndNoCoreIsDumped) {
    rlimit before{};
    ::getrlimit(RLIMIT_CORE, &before);
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &unlimited), 0);
    gdo::test::TempDir control;
    const bool dumping = coreDumpsAreWritten(control.path());

    gdo::test::AccountSite site;
    site.setAccounts({{"player", account({{"cookie", COOKIE}})}});
    LoginRun run(site, {.environment = {{"GDO_ENGINE_RUN_MS", "5000"}}});
    ::setrlimit(RLIMIT_CORE, &before);
    run.reachCredentials();
    run.sendCredentials("player", PASSWORD);
    waitFor(run, json(LAUNCHER_HIDE));
    std::this_thread::sleep_for(300ms);

    EXPECT_EQ(copiesInMemory(run.launcher().pid(), PASSWORD), 1U) << "the password";
    EXPECT_EQ(copiesInMemory(run.launcher().pid(), COOKIE), 1U) << "the cookie";

    ::kill(run.launcher().pid(), SIGABRT);
    const std::optional<int> status = run.launcher().waitForStatus();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
    if (!dumping) GTEST_SKIP() << "this system writes no core dumps at all";
    EXPECT_FALSE(WCOREDUMP(*status)) << "the launcher dumped its core";
    EXPECT_EQ(everythingWritten(run).find(PASSWORD), std::string::npos);
}

}  // namespace
