// Stands in for the GUI process: makes the two queues and starts the launcher-role child as the
// program does, the child waiting in the way named by the first argument. The child prints its
// process id; this process then waits to be killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "channel/queue.hpp"
#include "platform/platform.hpp"

namespace {

void waitOnNetworkRead(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    char byte = 0;
    std::cout << "waiting" << std::endl;
    ::recv(sock, &byte, 1, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    using gdo::channel::MessageQueue;
    MessageQueue guiToLauncher = MessageQueue::create();
    MessageQueue launcherToGui = MessageQueue::create();
    gdo::platform::startChildProcess("Launcher-Thread", [&] {
        std::cout << ::getpid() << std::endl;
        if (mode == "sleep") {
            std::this_thread::sleep_for(std::chrono::hours(1));
        } else if (mode == "take") {
            std::cout << "waiting" << std::endl;
            guiToLauncher.receiver->take();
        } else if (mode == "netread" && argc == 3) {
            waitOnNetworkRead(std::stoi(argv[2]));
        }
    });
    while (true) ::pause();
}
