// A stand-in window process for Windows: starts its launcher-role child the way the program does,
// prints the child's process id, then waits to be killed.
#include <windows.h>

#include <iostream>

#include "channel/queue.hpp"
#include "platform/platform.hpp"

int main() {
    using gdo::channel::MessageQueue;
    MessageQueue toParent = MessageQueue::create();
    gdo::platform::startChildProcess("Launcher-Thread", [&] {
        toParent.receiver.reset();
        toParent.sender->put(static_cast<int>(::GetCurrentProcessId()), std::nullopt);
        ::Sleep(INFINITE);
    });
    toParent.sender.reset();
    std::cout << toParent.receiver->take().get<int>() << std::endl;
    ::Sleep(INFINITE);
}
