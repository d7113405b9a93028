#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <system_error>
#include <thread>
#include <utility>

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

std::string joinedPath(const std::string& base, const std::string& relative) {
    // What `/` does here: an absolute name replaces the base, and a separator goes between them
    // unless the base is empty or already ends in one.
    if (base.empty() || (!relative.empty() && relative.front() == '/')) return relative;
    std::string joined;
    joined.reserve(base.size() + 1 + relative.size());
    joined += base;
    if (base.back() != '/') joined += '/';
    joined += relative;
    return joined;
}

void growHeapsInLargeSteps() {
#ifdef __GLIBC__
    // A new thread's heap starts this large too, in one step.
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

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

StartedChild::StartedChild(std::intptr_t native) : native_(native) {}
StartedChild::StartedChild(StartedChild&& other) noexcept
    : native_(std::exchange(other.native_, -1)) {}
StartedChild::~StartedChild() = default;

int StartedChild::wait() {
    int status = 0;
    while (::waitpid(static_cast<pid_t>(native_), &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

StartedChild startChildProcess(const std::string& name, const std::function<void()>& body) {
    const pid_t parent = ::getpid();
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork " + name);
    if (child > 0) return StartedChild(child);

    tieLifeToParent(parent);
    nameThisProcess(name);
    body();
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(0);
}

void writeNewPrivateFile(const std::filesystem::path& file, std::string_view content) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + file.string());
    }
    // The umask can only take bits away; this makes the mode exact whatever it is.
    int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    for (std::size_t done = 0; error == 0 && done < content.size();) {
        const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote == 0 || errno != EINTR) {
            error = wrote == 0 ? EIO : errno;
        }
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    ::close(fd);
    if (error != 0) {
        ::unlink(file.c_str());
        throw std::system_error(error, std::generic_category(), "cannot write " + file.string());
    }
}

}  // namespace gdo::platform
