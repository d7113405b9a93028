#include "launcher/run_launcher.hpp"

#include <iostream>

#include "common/crash_report.hpp"
#include "launcher/launcher.hpp"
#include "launcher/localizer.hpp"
#include "launcher/messagetypes.hpp"
#include "platform/platform.hpp"

namespace gdo {

void runWithCrashReport(const std::function<void()>& session, channel::QueueSender& launcherToGui) {
    try {
        session();
    } catch (...) {
        const Failure failure = describeFailure(std::current_exception());
        try {
            writeCrashReport(failure);
        } catch (const std::exception& unwritten) {
            std::cerr << "Launcher-Thread: " << failure.typeName << ": " << failure.message
                      << " (" << unwritten.what() << ")" << std::endl;
            return;
        }
        launcherToGui.put(
            channel::Message::array({messagetypes::LAUNCHER_ERROR, localizer::ERR_UnknownTraceback, true}),
            std::nullopt);
    }
}

void run_launcher(channel::QueueReceiver& guiToLauncher, channel::QueueSender& launcherToGui,
                  Endpoints endpoints, std::optional<std::string> version) {
    platform::markNotDumpable();
    runWithCrashReport(
        [&] {
            GDOLauncher launcher(guiToLauncher, launcherToGui, std::move(endpoints),
                                 std::move(version));
            launcher.start();
        },
        launcherToGui);
}

}  // namespace gdo
