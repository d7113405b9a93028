#include "platform/game_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "support/file_content.hpp"
#include "support/temp_dir.hpp"

namespace gdo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test runs in a fresh working directory holding its own GDOEngine.
class GameProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(previous_); }

    void writeEngine(const std::string& script, mode_t mode) {
        std::ofstream("GDOEngine") << "#!/bin/sh\n" << script << "\n";
        ASSERT_EQ(::chmod("GDOEngine", mode), 0);
    }

    static int waitForEnd(GameProcess& game) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto status = game.poll()) return *status;
            std::this_thread::sleep_for(10ms);
        }
        throw std::runtime_error("the engine did not end");
    }

    static mode_t modeOf(const char* file) {
        struct stat status {};
        EXPECT_EQ(::stat(file, &status), 0);
        return status.st_mode & 07777;
    }

    test::TempDir dir_;
    fs::path previous_;
};

TEST_F(GameProcessTest, ExitStatusesAndSignals) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"exit 0", 0},
        {"exit 1", 1},
        {"exit 42", 42},
        {"kill -KILL $$", 128 + SIGKILL},
        {"kill -SEGV $$", 128 + SIGSEGV},
    };
    for (const auto& [script, status] : cases) {
        writeEngine(script, 0755);
        GameProcess game = GameProcess::start();
        EXPECT_EQ(waitForEnd(game), status) << script;
        EXPECT_EQ(game.poll(), status) << "the status stays once seen";
    }
}

TEST_F(GameProcessTest, PollsWithoutWaiting) {
    writeEngine("sleep 1", 0755);
    GameProcess game = GameProcess::start();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(game.poll(), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 200ms);
    EXPECT_EQ(waitForEnd(game), 0);
}

TEST_F(GameProcessTest, OwnerExecuteBitAddedAlone) {
    const std::vector<std::pair<mode_t, mode_t>> cases = {
        {0644, 0744}, {0600, 0700}, {0444, 0544}, {0640, 0740}, {0655, 0755},
        {0755, 0755}, {0700, 0700}, {0711, 0711}, {0100, 0100},
    };
    for (const auto& [before, after] : cases) {
        writeEngine("exit 0", before);
        GameProcess game = GameProcess::start();
        EXPECT_EQ(waitForEnd(game), 0) << std::oct << before;
        EXPECT_EQ(modeOf("GDOEngine"), after) << std::oct << before;
    }
}

TEST_F(GameProcessTest, StartsWithNoArgumentsTheEnvironmentAndNoOpenFiles) {
    setEnvironmentVariable("GDO_PLAYCOOKIE", "cookie value");
    setEnvironmentVariable("GDO_GAMESERVER", "gs.example:7198");
    const int stray = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
    ASSERT_GE(stray, 0);
    ASSERT_EQ(::dup2(stray, 42), 42);
    writeEngine(
        "{ echo \"$0|$#|$GDO_PLAYCOOKIE|$GDO_GAMESERVER|$(pwd -P)\"; "
        "[ -e /proc/$$/fd/42 ] && echo fd42 || echo closed; } > seen",
        0755);
    GameProcess game = GameProcess::start();
    EXPECT_EQ(waitForEnd(game), 0);
    ::close(42);
    ::close(stray);
    EXPECT_EQ(gdo::test::fileContent("seen"), "./GDOEngine|0|cookie value|gs.example:7198|" +
                                                  fs::canonical(dir_.path()).string() +
                                                  "\nclosed\n");
}

TEST_F(GameProcessTest, EngineThatCannotStart) {
    EXPECT_THROW(GameProcess::start(), GameStartError) << "missing";
    std::ofstream("GDOEngine") << "not a program\n";
    ASSERT_EQ(::chmod("GDOEngine", 0755), 0);
    EXPECT_THROW(GameProcess::start(), GameStartError) << "not executable content";
    fs::remove("GDOEngine");
    fs::create_directory("GDOEngine");
    EXPECT_THROW(GameProcess::start(), GameStartError) << "a directory";
}

}  // namespace
}  // namespace gdo::platform
