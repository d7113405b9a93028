// The GUI process's body end to end: runWindow with its own application and event loop in a
// child process, fed by a real queue. The loop's end is the program's end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel/queue.hpp"
#include "gui/window_app.hpp"
#include "protocol/messagetypes.hpp"
#include "support/temp_dir.hpp"

using namespace gdo::messagetypes;
using gdo::channel::Message;

namespace {

struct Session {
    const char* name;
    std::vector<Message> messages;
    bool ends;  // within the wait; otherwise the window is still open at its end
};

const std::vector<Session> SESSIONS = {
    {"exit ends the program", {Message(LAUNCHER_EXIT)}, true},
    // The player reads the notice first: the window closes once it is dismissed.
    {"exit behind an open error dialog waits for its dismissal",
     {Message::array({LAUNCHER_ERROR, "ERR001: Error parsing JSON."}), Message(LAUNCHER_EXIT)},
     false},
    {"exit behind the update notice waits for its dismissal",
     {Message::array({LAUNCHER_VERSION_UPDATE, "9.0.0", nullptr, "https://127.0.0.1:9/download"}),
      Message(LAUNCHER_EXIT)},
     false},
    {"hiding and showing keep it running until exit",
     {Message(LAUNCHER_HIDE), Message(LAUNCHER_SHOW), Message(LAUNCHER_EXIT)},
     true},
    {"a hidden window keeps the program running", {Message(LAUNCHER_HIDE)}, false},
    {"an open error dialog keeps the program running",
     {Message::array({LAUNCHER_ERROR, "ERR006: We're having a hard time", true})},
     false},
};

// Waits up to `limit` for `child`; its exit status, or nothing when it is still running.
std::optional<int> waitFor(pid_t child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

}  // namespace

TEST(WindowSession, EndsExactlyWhenTheWindowCloses) {
    gdo::test::TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    for (const Session& session : SESSIONS) {
        SCOPED_TRACE(session.name);
        auto toWindow = gdo::channel::MessageQueue::create();
        auto fromWindow = gdo::channel::MessageQueue::create();
        for (const Message& message : session.messages)
            toWindow.sender->put(message, std::chrono::milliseconds(500));

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
            ::setenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false", 1);
            char program[] = "gdo-launcher";
            char* argv[] = {program, nullptr};
            ::_exit(gdo::runWindow(1, argv, *toWindow.receiver, *fromWindow.sender));
        }

        const std::optional<int> status =
            waitFor(child, std::chrono::milliseconds(session.ends ? 10000 : 2500));
        if (!status) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        EXPECT_EQ(status.has_value(), session.ends);
        if (status) {
            EXPECT_EQ(*status, 0);
        }
        EXPECT_FALSE(fromWindow.receiver->tryTake());
    }
}
