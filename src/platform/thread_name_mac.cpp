#include <pthread.h>

#include "platform/thread_name.hpp"

namespace gdo::platform {

// macOS names only the calling thread, with a one-argument call.
void nameThisThread(const std::string& name) {
    ::pthread_setname_np(name.substr(0, 15).c_str());
}

}  // namespace gdo::platform
