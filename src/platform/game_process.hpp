#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace gdo::platform {

// The game engine could not be prepared or started. (The crash report takes its calls from the
// throw hook, as for any exception.)
class GameStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets a variable in this process's environment, which a game started afterwards inherits.
// Throws GameStartError when it cannot, a value holding a NUL character among those cases.
void setEnvironmentVariable(const std::string& name, const std::string& value);

// The game engine GDOEngine, started from the working directory with no arguments, inheriting
// this process's environment and working directory.
class GameProcess {
public:
    // Starts the engine. Outside Windows the file's owner-execute bit is added first when it is
    // missing, and nothing else about its mode changes. Throws GameStartError.
    static GameProcess start();

    GameProcess(GameProcess&&) noexcept;
    ~GameProcess();  // NOLINT(performance-trivially-destructible): the handle is each system's own

    // The exit status once the engine has ended, without waiting; nothing while it runs. An
    // engine ended by a signal counts as a non-zero status (128 + the signal number).
    std::optional<int> poll();

private:
    struct Handle;
    explicit GameProcess(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

}  // namespace gdo::platform
