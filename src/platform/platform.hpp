#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

// Everything that differs between Windows, Linux and macOS stays behind this header.
namespace gdo::platform {

// "win32", "linux2" or "darwin": the running system.
std::string platformIdentifier();

// True when the program runs with root rights.
bool runningAsRoot();

// The longest file name, in bytes, that the file system holding `directory` takes.
std::size_t longestFileName(const std::filesystem::path& directory);

// Keeps this process's memory out of core dumps and away from other processes of the same user
// (no tracing, no reading of its memory), for the secrets it holds.
void markNotDumpable();

// Starts `body` in a child process named `name` that is ended together with this process,
// wherever it stands, also when this process is killed. The child ends when `body` returns.
// Must be called before this process starts any thread.
void startChildProcess(const std::string& name, const std::function<void()>& body);

}  // namespace gdo::platform
