#pragma once

#include <string>
#include <vector>

// The calls of this thread, as return addresses, and their descriptions for a crash report.
namespace gdo::platform {

// The calls that led here, innermost first; empty where the system gives none.
std::vector<void*> currentCalls();

// "function at file:line" for the code at `address`, as far as it is known ("??" for none).
std::string describeCall(const void* address);

}  // namespace gdo::platform
