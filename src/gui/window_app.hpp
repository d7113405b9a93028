#pragma once

#include "channel/queue.hpp"

namespace gdo {

// Runs the GUI process's side: the Qt application with the program's arguments, the launcher
// window reading `input` (launcher to window) and posting to `output` (window to launcher), and
// the event loop. Returns the loop's exit status.
int runWindow(int argc, char** argv, channel::QueueReceiver& input, channel::QueueSender& output);

}  // namespace gdo
