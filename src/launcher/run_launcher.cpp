#include "launcher/run_launcher.hpp"

#include "common/crash_report.hpp"
#include "launcher/launcher.hpp"
#include "platform/platform.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messages.hpp"
#include "protocol/messagetypes.hpp"

namespace gdo {

void runWithCrashReport(const std::function<void()>& session, channel::QueueSender& launcherToGui) {
    try {
        session();
    } catch (const channel::QueueClosed&) {
        // The window went away: the launcher ends with it, quietly, as if it had been ended too.
    } catch (...) {
        if (!reportCrash(std::current_exception(), "Launcher-Thread")) return;
        try {
            const protocol::ErrorNotice crashed{.text = localizer::ERR_UnknownTraceback,
                                                .closeWindow = true};
            launcherToGui.put(crashed.toMessage(), std::nullopt);
        } catch (const channel::QueueClosed&) {
            // The window went away meanwhile: the report stands, there is no one to tell.
        }
    }
}

void run_launcher(channel::QueueReceiver& guiToLauncher, channel::QueueSender& launcherToGui,
                  Endpoints endpoints, std::optional<std::string> version) {
    platform::markNotDumpable();
    guiToLauncher.startReading();  // the window's sends never wait on the session's pace
    runWithCrashReport(
        [&] {
            GDOLauncher launcher(guiToLauncher, launcherToGui, std::move(endpoints),
                                 std::move(version));
            launcher.start();
        },
        launcherToGui);
}

}  // namespace gdo
