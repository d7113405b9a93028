#include <pthread/qos.h>

#include "platform/thread_priority.hpp"

namespace gdo::platform {

// macOS ranks threads by their quality of service; "utility" is for work the user waits on
// without watching it, below the default the other threads have.
void lowerThisThreadsPriority() {
    ::pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0);
}

}  // namespace gdo::platform
