#pragma once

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

// Starts `body` in a child process named `name` that is ended together with this process,
// wherever it stands, also when this process is killed. The child ends when `body` returns.
// Must be called before this process starts any thread.
void startChildProcess(const std::string& name, const std::function<void()>& body);

// Creates `file` readable and writable by its owner alone and writes `content` to disk; the
// content is never readable by anyone else, not even for a moment. Refuses to replace an
// existing file. Throws std::system_error.
void writeNewPrivateFile(const std::filesystem::path& file, std::string_view content);

}  // namespace gdo::platform
