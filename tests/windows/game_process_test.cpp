// The game engine started on Windows: found in the working directory, inheriting the
// environment, its exit status read by polling.
#include "platform/game_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace gdo::platform {
namespace {

TEST(GameProcess, StartsTheEngineOfTheWorkingDirectoryWithTheEnvironment) {
    const auto work = std::filesystem::temp_directory_path() / "gdo-game-process-test";
    std::filesystem::create_directories(work);
    std::filesystem::copy_file(GDO_ENGINE_PROBE, work / "GDOEngine.exe",
                               std::filesystem::copy_options::overwrite_existing);
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(work);
    setEnvironmentVariable("GDO_PLAYCOOKIE", "7");

    GameProcess game = GameProcess::start();
    std::optional<int> status;
    for (int i = 0; i < 1000 && !status; ++i) {
        status = game.poll();
        if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(status, 7);
    EXPECT_EQ(game.poll(), 7);  // the status stays once read

    std::filesystem::current_path(before);
    std::error_code ignored;  // the system may hold the engine's file a little longer
    std::filesystem::remove_all(work, ignored);
}

TEST(GameProcess, MissingEngineIsAStartError) {
    const auto work = std::filesystem::temp_directory_path() / "gdo-game-process-empty";
    std::filesystem::create_directories(work);
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(work);
    EXPECT_THROW(GameProcess::start(), GameStartError);
    std::filesystem::current_path(before);
    std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace gdo::platform
