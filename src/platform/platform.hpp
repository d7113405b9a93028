#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Everything that differs between Windows, Linux and macOS stays behind this header.
namespace gdo::platform {

// "win32", "linux2" or "darwin": the running system.
std::string platformIdentifier();

// True when the program runs with root rights.
bool runningAsRoot();

// A child process that startChildProcess started, as its parent sees it.
class StartedChild {
public:
    explicit StartedChild(std::intptr_t native);
    StartedChild(StartedChild&& other) noexcept;
    StartedChild& operator=(StartedChild&&) = delete;
    ~StartedChild();  // NOLINT(performance-trivially-destructible): Windows closes a handle

    // Waits for the child's end; its exit status (128 + the signal's number for a signal).
    int wait();

private:
    std::intptr_t native_;  // the process id on POSIX systems, the process handle on Windows
};

// The text of std::filesystem's `base / relative` for a name `relative` with "/" between its
// levels, made without taking either apart: a run joins one name to its base for every file.
std::string joinedPath(const std::string& base, const std::string& relative);

// Has the allocator grow its heaps by steps of many megabytes, for a short-lived tool: threads
// that build a large document side by side otherwise widen each one's heap a page at a time,
// and every step changes the process's memory map, which the other threads' page faults wait
// for. Free memory up to one step stays with the process.
void growHeapsInLargeSteps();

// The longest file name, in bytes, that the file system holding `directory` takes.
std::size_t longestFileName(const std::filesystem::path& directory);

// Keeps this process's memory out of core dumps and away from other processes of the same user
// (no tracing, no reading of its memory), for the secrets it holds.
void markNotDumpable();

// How many processors this process may run on (its affinity mask where the system has one),
// at least 1: a process held to a few cores gains nothing from more threads than it may run.
unsigned usableProcessorCount();

// Starts `body` in a child process named `name` that is ended together with this process,
// wherever it stands, also when this process is killed. The child ends when `body` returns.
// Must be called before this process starts any thread, and with every packet pipe the child
// uses already made (platform/packet_pipe.hpp).
//
// On Windows the child is this program started again with the same arguments: it runs the
// same steps up to this call, which then runs `body` there instead of starting another child.
StartedChild startChildProcess(const std::string& name, const std::function<void()>& body);

// Creates `file` readable and writable by its owner alone and writes `content` to disk; the
// content is never readable by anyone else, not even for a moment. Refuses to replace an
// existing file. Throws std::system_error.
void writeNewPrivateFile(const std::filesystem::path& file, std::string_view content);

}  // namespace gdo::platform
