#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A loopback listener that accepts connections and never answers.
struct SilentServer {
    SilentServer() {
        sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(sock, 4);
        socklen_t length = sizeof address;
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(sock); }
    int sock;
    int port;
};

struct Probe {
    pid_t guiPid = -1;
    pid_t launcherPid = -1;
    FILE* output = nullptr;
};

Probe startProbe(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> all = {GDO_PROCESS_MODEL_PROBE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    Probe probe;
    EXPECT_EQ(::posix_spawn(&probe.guiPid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    probe.output = ::fdopen(pipeFds[0], "r");
    char line[64] = {};
    if (std::fgets(line, sizeof line, probe.output)) probe.launcherPid = std::stoi(line);
    return probe;
}

void waitForLine(FILE* output, const std::string& expected) {
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, output), nullptr);
    ASSERT_EQ(std::string(line), expected + "\n");
}

// True when `pid`, a child of this process, has ended within `limit`.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

class LauncherEndsWithGui : public testing::TestWithParam<std::string> {};

TEST_P(LauncherEndsWithGui, WithinOneSecondOfAKill) {
    // Orphans come to this process, so the launcher can be reaped and timed here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    SilentServer server;
    std::vector<std::string> arguments = {GetParam()};
    if (GetParam() == "netread") arguments.push_back(std::to_string(server.port));
    Probe probe = startProbe(arguments);
    ASSERT_GT(probe.launcherPid, 0);
    if (GetParam() != "sleep") waitForLine(probe.output, "waiting");
    std::this_thread::sleep_for(100ms);

    ASSERT_EQ(::kill(probe.guiPid, SIGKILL), 0);
    ASSERT_TRUE(endsWithin(probe.guiPid, 1000ms));
    EXPECT_TRUE(endsWithin(probe.launcherPid, 1000ms)) << "the launcher outlived the GUI process";
    std::fclose(probe.output);
}

INSTANTIATE_TEST_SUITE_P(Waiting, LauncherEndsWithGui, testing::Values("sleep", "take", "netread"));

}  // namespace
