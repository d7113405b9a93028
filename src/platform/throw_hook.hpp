#pragma once

#include <vector>

// Every C++ exception thrown in this process passes a hook that notes where it was thrown, so
// that a crash report shows the calls for any failure, not only for the project's own errors.
namespace gdo::platform {

// The return addresses of the calls that led to the throw of `object` (the exception object as
// caught) on this thread, innermost first; empty when none was noted. With a null `object`, the
// latest throw on this thread.
std::vector<void*> callsWhereThrown(const void* object);

}  // namespace gdo::platform
