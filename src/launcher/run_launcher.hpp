#pragma once

#include <functional>
#include <memory>

#include "channel/queue.hpp"

namespace gdo {

class GDOLauncher;

// The body of the launcher process: runs a launcher session from its first message to its end.
// A failure that escapes the session is written to crash.txt and reported to the window as a
// fatal error; when the report cannot be written it goes to standard error instead.
void run_launcher(channel::QueueReceiver& guiToLauncher, channel::QueueSender& launcherToGui);

// The same around any session body; run_launcher uses it with a GDOLauncher.
void runWithCrashReport(const std::function<void()>& session, channel::QueueSender& launcherToGui);

}  // namespace gdo
