// The real program, window and launcher process, against the dev server on the dev build's
// built-in address, its window on an X server of its own. In each state of a launcher run the
// GUI process is killed outright. The launcher process must end with it, with no crash report,
// the game file whole (old or new, never part of either), and the typed password written
// nowhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "codec/bzip2/bzip2.hpp"
#include "codec/sha1.hpp"
#include "patcher/accepted_release.hpp"
#include "real_window.hpp"
#include "support/child_process.hpp"
#include "support/dev_release_key.hpp"
#include "support/dev_server.hpp"
#include "support/file_content.hpp"
#include "support/noise.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using gdo::test::ChildProcess;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* BUILT_IN_PORT = "47443";
const std::string PASSWORD = "PasswordMarker-3b9d17";

const std::string OLD = gdo::test::text(gdo::test::noise(50'000, 1));
const std::string NEW = gdo::test::text(gdo::test::noise(50'000, 2));

struct ProcessStatus {
    pid_t parent = 0;
    char state = '?';
    std::string name;
};

// What /proc says of `pid`: none once it is gone.
std::optional<ProcessStatus> statusOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    ProcessStatus status;
    status.name = line.substr(open + 1, close - open - 1);
    status.state = line[close + 2];
    status.parent = std::stoi(line.substr(close + 4));
    return status;
}

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (const auto status = statusOf(pid); status && status->parent == parent)
            children.push_back(pid);
    }
    return children;
}

bool ended(pid_t pid) {
    const auto status = statusOf(pid);
    return !status || status->state == 'Z' || status->state == 'X';
}

bool within(std::chrono::milliseconds timeout, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

void write(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

std::uintmax_t sizeOf(const fs::path& file) {
    std::error_code unknown;
    const std::uintmax_t size = fs::file_size(file, unknown);
    return unknown ? 0 : size;
}

class KilledWindow : public ::testing::Test {
public:
    KilledWindow()
        : server({.command = {GDO_DEVSERVER, "--root", root.path().string(), "--port",
                              BUILT_IN_PORT, "--pki", GDO_DEV_PKI_DIR, "--record-login-requests",
                              logins().string()}}),
          window(x.display()) {
        gdo::test::DevServer::waitForPort(server);
        fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
        write(
            root / "api/mirrors",
            json::array({std::string("https://127.0.0.1:") + BUILT_IN_PORT + "/patches/"}).dump());
        write(root / "patches/data.bin.bz2", compressed);
        write(install / "data.bin", OLD);
        fs::copy_file(GDO_ENGINE, install / "GDOEngine");
    }
    ~KilledWindow() override {
        server.kill(SIGTERM);
        server.wait();
    }

    // Serves `manifest`, `faults` and the account "player", then starts the program in the
    // install directory and waits for its window.
    void start(const json& manifest, const json& faults, const json& account) {
        write(root / "content/patchmanifest.txt", manifest.dump());
        if (const auto releaseKey = gdo::test::devReleaseKey()) {
            write(root / "content/patchmanifest.txt.sig",
                  gdo::test::signatureDocumentFor(manifest.dump(), *releaseKey));
        }
        write(root / "faults.json", faults.dump());
        write(root / "accounts.json", json{{"player", account}}.dump());
        fs::remove(engineRecord());
        loginsBefore = sizeOf(logins());
        gui.emplace(ChildProcess::Options{
            .command = {GDO_LAUNCHER},
            .environment = {{"DISPLAY", x.display()},
                            {"QT_QPA_PLATFORM", "xcb"},
                            {"XDG_RUNTIME_DIR", runtime.path().string()},
                            {"QT_LOGGING_RULES", "qt.webenginecontext.info=false"},
                            {"GDO_ENGINE_RECORD", engineRecord().string()},
                            {"GDO_ENGINE_RUN_MS", "60000"},
                            {"PATCHER_BASE", std::nullopt}},
            .workDir = install.path()});
        window.waitForWindow();
    }

    fs::path logins() const { return records / "logins"; }
    fs::path engineRecord() const { return records / "engine.jsonl"; }
    bool logged(const std::string& text) const {
        return gui->standardOutput().find(text) != std::string::npos;
    }
    bool loginReceived() const { return sizeOf(logins()) > loginsBefore; }

    const std::string compressed = [] {
        const gdo::Bytes packed = gdo::bzip2::compress(gdo::toBytes(NEW));
        return std::string(packed.begin(), packed.end());
    }();
    const json patchedManifest = {{"data.bin",
                                   {{"hash", gdo::sha1::hexDigest(gdo::toBytes(NEW))},
                                    {"compHash", gdo::sha1::hexDigest(gdo::toBytes(compressed))},
                                    {"dl", "data.bin.bz2"}}}};

    gdo::test::TempDir root, records, install, runtime;
    ChildProcess server;
    gdo::test::XServer x;
    gdo::test::WindowDriver window;
    std::optional<ChildProcess> gui;
    std::uintmax_t loginsBefore = 0;
};

TEST_F(KilledWindow, InEveryStateTheLauncherEndsWithNothingLeftBehind) {
    struct State {
        const char* what;
        bool patching;  // the manifest names data.bin, whose download then stalls
        bool logsIn;    // the player logs in once the window is there
        json faults;
        json account;
        std::function<bool(KilledWindow&)> reached;
    };
    const json player = {{"password", PASSWORD}};
    const State states[] = {
        {"patching",
         true,
         false,
         {{"/patches/data.bin.bz2", {{"stall_after_bytes", 1000}}}},
         player,
         [](KilledWindow& t) { return t.logged("Downloading fresh..."); }},
        {"waiting for credentials", false, false, json::object(), player,
         [](KilledWindow& t) { return t.logged("Obtained 1 mirrors from remote server."); }},
        {"mid-login",
         false,
         true,
         {{"/api/login", {{"delay_ms", 60000}}}},
         player,
         [](KilledWindow& t) { return t.loginReceived(); }},
        {"waiting for the two-step code",
         false,
         true,
         json::object(),
         {{"password", PASSWORD}, {"kind", "twostep"}, {"responseToken", "t"}},
         [](KilledWindow& t) { return t.loginReceived(); }},
        {"in the queue",
         false,
         true,
         json::object(),
         {{"password", PASSWORD}, {"kind", "queue"}, {"rounds", 5}, {"eta", 60}},
         [](KilledWindow& t) { return t.loginReceived(); }},
        {"while the game runs", false, true, json::object(), player,
         [](KilledWindow& t) { return sizeOf(t.engineRecord()) > 0; }},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.what);
        start(state.patching ? patchedManifest : json::object(), state.faults, state.account);
        if (state.logsIn) {
            ASSERT_TRUE(
                within(20s, [&] { return logged("Obtained 1 mirrors from remote server."); }));
            window.logIn("player", PASSWORD);
        }
        ASSERT_TRUE(within(20s, [&] { return state.reached(*this); })) << gui->standardOutput();
        std::this_thread::sleep_for(700ms);  // well inside the state

        std::vector<pid_t> launchers = childrenOf(gui->pid());
        std::erase_if(launchers,
                      [](pid_t child) { return statusOf(child)->name != "Launcher-Thread"; });
        ASSERT_EQ(launchers.size(), 1u) << "one launcher process, beside the web engine's";
        const pid_t launcher = launchers.front();
        const std::vector<pid_t> engines = childrenOf(launcher);
        gui->kill(SIGKILL);
        gui->wait();
        EXPECT_TRUE(within(3s, [&] { return ended(launcher); }))
            << "the launcher outlived the window";
        for (const pid_t engine : engines) ::kill(engine, SIGKILL);

        EXPECT_FALSE(fs::exists(install / "crash.txt"));
        std::string written = gui->standardOutput() + gui->standardError();
        for (const fs::directory_entry& entry : fs::directory_iterator(install.path())) {
            const std::string name = entry.path().filename().string();
            // The record of the accepted signed release is the install's own, not a leftover.
            EXPECT_TRUE(name == "data.bin" || name == "GDOEngine" ||
                        name == gdo::AcceptedRelease::FILE_NAME)
                << name << " was left behind";
            written += gdo::test::fileContent(entry.path());
        }
        const std::string game = gdo::test::fileContent(install / "data.bin");
        EXPECT_TRUE(game == OLD || game == NEW) << "the game file is whole";
        EXPECT_EQ(written.find(PASSWORD), std::string::npos) << "the password was written";
        gui.reset();
    }
}

}  // namespace
