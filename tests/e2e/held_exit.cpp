// Preloaded into the GUI process by the end-to-end tests: holds the process's exit back by two
// seconds after its main has returned (its queue ends are closed by then), the way a loaded
// machine or a slow disk can. The launcher process must end quietly all the same.
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Programs the GUI process starts (the web engine's helpers, the game) are not held.
[[gnu::constructor]] void heldOnlyHere() {
    ::unsetenv("LD_PRELOAD");
}

[[gnu::destructor]] void holdTheExit() {
    std::this_thread::sleep_for(std::chrono::seconds(2));
}

}  // namespace
