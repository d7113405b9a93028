#pragma once

#include <functional>
#include <memory>

#include "channel/queue.hpp"
#include "config/endpoints.hpp"
#include "config/settings.hpp"

namespace gdo {

class GDOLauncher;

// The body of the launcher process: runs a launcher session from its first message to its end.
// The process is first marked not dumpable: it holds the password and the play cookie.
// A failure that escapes the session is written to crash.txt and reported to the window as a
// fatal error; when the report cannot be written it goes to standard error instead.
void run_launcher(channel::QueueReceiver& guiToLauncher, channel::QueueSender& launcherToGui,
                  Endpoints endpoints = settings::builtInEndpoints(),
                  std::optional<std::string> version = settings::Version);

// The same around any session body; run_launcher uses it with a GDOLauncher.
void runWithCrashReport(const std::function<void()>& session, channel::QueueSender& launcherToGui);

}  // namespace gdo
