#pragma once

#include <string>

namespace gdo::platform {

// Names the calling thread where the system shows thread names (debuggers, process listings);
// at most 15 bytes of `name` are kept.
void nameThisThread(const std::string& name);

}  // namespace gdo::platform
