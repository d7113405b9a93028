#include <pthread.h>

#include "platform/thread_name.hpp"

namespace gdo::platform {

void nameThisThread(const std::string& name) {
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace gdo::platform
