#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <system_error>
#include <thread>

#include "platform/platform.hpp"

#if defined(__linux__)
#include <sched.h>
#include <sys/prctl.h>

#include <csignal>
#endif

namespace gdo::platform {

std::string platformIdentifier() {
#if defined(__APPLE__)
    return "darwin";
#else
    return "linux2";
#endif
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

unsigned usableProcessorCount() {
#if defined(__linux__)
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return static_cast<unsigned>(std::max(CPU_COUNT(&allowed), 1));
    }
#endif
    return std::max(std::thread::hardware_concurrency(), 1U);
}

namespace {

// Ends this process as soon as `parent` is gone.
void tieLifeToParent(pid_t parent) {
#if defined(__linux__)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);  // the parent died before the tie was made
#else
    // No parent-death signal here: a watcher thread polls for the parent's end.
    std::thread([parent] {
        while (::getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::_exit(0);
    }).detach();
#endif
}

void nameThisProcess(const std::string& name) {
#if defined(__linux__)
    ::prctl(PR_SET_NAME, name.substr(0, 15).c_str());
#else
    (void)name;
#endif
}

}  // namespace

void startChildProcess(const std::string& name, const std::function<void()>& body) {
    const pid_t parent = ::getpid();
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork " + name);
    if (child > 0) return;

    tieLifeToParent(parent);
    nameThisProcess(name);
    body();
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace gdo::platform
