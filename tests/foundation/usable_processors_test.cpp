// Thread counts follow the processors the process may run on, not the machine's.
#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "codec/concurrent_jobs.hpp"
#include "platform/platform.hpp"

namespace {

// Holds the calling thread to the first `count` processors it may use, and gives the old mask
// back when it goes.
class HeldToProcessors {
public:
    explicit HeldToProcessors(int count) {
        sched_getaffinity(0, sizeof original_, &original_);
        cpu_set_t held;
        CPU_ZERO(&held);
        int taken = 0;
        for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &original_)) {
                CPU_SET(cpu, &held);
                ++taken;
            }
        }
        EXPECT_EQ(sched_setaffinity(0, sizeof held, &held), 0);
    }
    ~HeldToProcessors() { sched_setaffinity(0, sizeof original_, &original_); }

private:
    cpu_set_t original_{};
};

TEST(UsableProcessors, FollowTheAffinityMask) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int available = CPU_COUNT(&allowed);
    if (available < 2) GTEST_SKIP() << "needs two processors to hold the process to fewer";
    EXPECT_EQ(gdo::platform::usableProcessorCount(), static_cast<unsigned>(available));
    for (const int held : std::vector<int>{1, 2}) {
        const HeldToProcessors holding(held);
        EXPECT_EQ(gdo::platform::usableProcessorCount(), static_cast<unsigned>(held));
        EXPECT_EQ(gdo::coreCount(), static_cast<std::size_t>(held));
    }
}

}  // namespace
