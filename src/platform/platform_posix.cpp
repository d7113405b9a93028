#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <iostream>
#include <thread>
#include <system_error>

#include "platform/platform.hpp"

#if defined(__linux__)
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

bool runningAsRoot() { return ::geteuid() == 0; }

std::size_t longestFileName(const std::filesystem::path& directory) {
    constexpr long USUAL = 255;  // when the file system does not say
    const long longest = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    return static_cast<std::size_t>(longest > 0 ? longest : USUAL);
}

void markNotDumpable() {
#if defined(__linux__)
    ::prctl(PR_SET_DUMPABLE, 0);
#else
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#endif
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
