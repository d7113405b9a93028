#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "channel/queue.hpp"
#include "config/endpoints.hpp"
#include "support/child_process.hpp"

namespace gdo::test {

using namespace std::chrono_literals;

// Runs a launcher session in a real child process (the program `gdo-launcher-under-test`),
// joined to the test by the real message queues: the test plays the window. The launcher is
// killed when the harness goes while it still runs.
class LauncherHarness {
public:
    struct Options {
        Endpoints endpoints;
        std::optional<std::string> version;  // the launcher's own version; none: a dev build
        std::filesystem::path workDir;       // the launcher's working directory
        std::map<std::string, std::string> environment;  // added to the launcher's environment
        std::optional<std::string> patcherBase;          // PATCHER_BASE, unset when none
    };

    explicit LauncherHarness(const Options& options);

    // The next message the launcher posted; throws when none comes within `timeout`.
    channel::Message nextMessage(std::chrono::milliseconds timeout = 10s);
    // True when no further message comes within `quiet`.
    bool noMessageWithin(std::chrono::milliseconds quiet);
    // Posts a window-to-launcher message.
    void send(const channel::Message& message);
    // True when the window has taken everything the launcher posted, as the launcher sees it.
    channel::QueueReceiver& windowInput() { return *launcherToGui_.receiver; }
    // The window goes away while its process lives on: the window's ends of both queues close,
    // as they do when the window's loop returns, with the process's exit held back. Nothing can
    // be sent or taken afterwards.
    void closeWindow();

    // Waits for the launcher process to end; its exit status, or none on time-out.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 10s);
    // Its raw wait status (signal and core dump included), or none on time-out.
    std::optional<int> waitForStatus(std::chrono::milliseconds timeout = 10s) {
        return process_.waitFor(timeout);
    }
    // Whether the launcher process still runs.
    bool running() { return process_.running(); }
    pid_t pid() const { return process_.pid(); }

    // What the launcher wrote so far.
    std::string standardOutput() const { return process_.standardOutput(); }
    std::string standardError() const { return process_.standardError(); }

private:
    ChildProcess::Options processOptions(const Options& options);

    channel::MessageQueue guiToLauncher_;
    channel::MessageQueue launcherToGui_;
    ChildProcess process_;
};

}  // namespace gdo::test
