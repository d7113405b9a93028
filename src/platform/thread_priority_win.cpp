#include <windows.h>

#include "platform/thread_priority.hpp"

namespace gdo::platform {

void lowerThisThreadsPriority() {
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace gdo::platform
