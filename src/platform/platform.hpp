#pragma once

#include <functional>
#include <string>

// Everything that differs between Windows, Linux and macOS stays behind this header.
namespace gdo::platform {

// "win32", "linux2" or "darwin": the running system.
std::string platformIdentifier();

// True when the program runs with root rights.
bool runningAsRoot();

// How many processors this process may run on (its affinity mask where the system has one),
// at least 1: a process held to a few cores gains nothing from more threads than it may run.
unsigned usableProcessorCount();

// Starts `body` in a child process named `name` that is ended together with this process,
// wherever it stands, also when this process is killed. The child ends when `body` returns.
// Must be called before this process starts any thread.
void startChildProcess(const std::string& name, const std::function<void()>& body);

}  // namespace gdo::platform
