// A thread whose work can wait puts itself below the process's other threads.
#include "platform/thread_priority.hpp"

#include <gtest/gtest.h>

#include <thread>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <pthread.h>
#include <pthread/qos.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// The calling thread's priority, higher for a thread that runs first.
int priorityOfThisThread() {
#if defined(_WIN32)
    return ::GetThreadPriority(::GetCurrentThread());
#elif defined(__APPLE__)
    qos_class_t service = QOS_CLASS_UNSPECIFIED;  // the classes rank by their values
    ::pthread_get_qos_class_np(::pthread_self(), &service, nullptr);
    return static_cast<int>(service);
#else
    return -::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));  // a nice value, negated
#endif
}

TEST(ThreadPriority, ALoweredThreadRunsBelowTheOthersWhichKeepTheirs) {
    const int before = priorityOfThisThread();
#if defined(__linux__)
    if (before == -19) GTEST_SKIP() << "the tests already run at the lowest priority";
#endif
    int lowered = before;
    std::thread([&] {
        gdo::platform::lowerThisThreadsPriority();
        lowered = priorityOfThisThread();
    }).join();
    EXPECT_LT(lowered, before);
    EXPECT_EQ(priorityOfThisThread(), before);
    int sibling = 0;
    std::thread([&] { sibling = priorityOfThisThread(); }).join();
    EXPECT_EQ(sibling, before) << "a thread started afterwards has the process's priority";
}

}  // namespace
