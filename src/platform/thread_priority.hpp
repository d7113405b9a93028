#pragma once

namespace gdo::platform {

// Puts the calling thread below the process's other threads in the system's scheduling, for work
// that can wait while they go first (files decoded ahead of their turn, beside the transfers
// that feed them). Where the system refuses, the thread keeps its priority.
void lowerThisThreadsPriority();

}  // namespace gdo::platform
