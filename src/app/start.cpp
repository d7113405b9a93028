// The program's entry: two processes joined by two message queues. The GUI process owns the
// window; the launcher process, started before any Qt object exists, runs the launcher session.
#include "channel/queue.hpp"
#include "gui/window_app.hpp"
#include "launcher/run_launcher.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
    using gdo::channel::MessageQueue;
    MessageQueue guiToLauncher = MessageQueue::create();
    MessageQueue launcherToGui = MessageQueue::create();

    gdo::platform::startChildProcess("Launcher-Thread", [&] {
        guiToLauncher.sender.reset();
        launcherToGui.receiver.reset();
        gdo::run_launcher(*guiToLauncher.receiver, *launcherToGui.sender);
    });
    guiToLauncher.receiver.reset();
    launcherToGui.sender.reset();
    // Read from before the window exists, so the launcher never waits on the window's pace.
    launcherToGui.receiver->startReading();

    return gdo::runWindow(argc, argv, *launcherToGui.receiver, *guiToLauncher.sender);
}
