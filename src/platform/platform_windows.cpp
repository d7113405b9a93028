#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <utility>

#include "platform/inherited_pipes_win.hpp"
#include "platform/platform.hpp"

namespace gdo::platform {
namespace {

[[noreturn]] void throwSystemError(const std::string& what) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

// A job that kills every process in it when its last handle closes: this process holds the
// only one, so the child ends with it, also when it is killed.
HANDLE jobThatEndsWithThisProcess() {
    static HANDLE job = [] {
        HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
        if (made == nullptr) throwSystemError("CreateJobObject");
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                       sizeof(limits))) {
            throwSystemError("SetInformationJobObject");
        }
        return made;
    }();
    return job;
}

void setVariable(const char* name, const std::string& value) {
    if (!::SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str())) {
        throwSystemError(std::string("SetEnvironmentVariable ") + name);
    }
}

}  // namespace

std::string platformIdentifier() {
    return "win32";
}

bool runningAsRoot() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated =
        ::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) &&
        elevation.TokenIsElevated != 0;
    ::CloseHandle(token);
    return elevated;
}

// Drive letters, root names and the two separators make the rule longer here: the library's.
std::string joinedPath(const std::string& base, const std::string& relative) {
    return (std::filesystem::path(base) / relative).string();
}

void growHeapsInLargeSteps() {}  // the system's heaps are left as they are

StartedChild::StartedChild(std::intptr_t native) : native_(native) {}
StartedChild::StartedChild(StartedChild&& other) noexcept
    : native_(std::exchange(other.native_, -1)) {}
StartedChild::~StartedChild() {
    if (native_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(native_));
}

int StartedChild::wait() {
    const auto process = reinterpret_cast<HANDLE>(native_);
    DWORD code = 0;
    if (::WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process, &code)) {
        throwSystemError("wait for child process");
    }
    return static_cast<int>(code);
}

StartedChild startChildProcess(const std::string& name, const std::function<void()>& body) {
    const char* role = std::getenv(windows::CHILD_ROLE_VARIABLE);
    if (role != nullptr && name == role) {
        body();
        std::cout.flush();
        std::fflush(nullptr);
        ::ExitProcess(0);
    }

    wchar_t program[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length == MAX_PATH) throwSystemError("GetModuleFileName");
    std::wstring commandLine = ::GetCommandLineW();

    // The child's environment is this one with its role and pipes added; no thread runs yet
    // that could read the environment meanwhile.
    setVariable(windows::CHILD_ROLE_VARIABLE, name);
    setVariable(windows::INHERITED_PIPES_VARIABLE, windows::madePairsForChild());
    std::cout.flush();
    std::fflush(nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    const BOOL created = ::CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE,
                                          CREATE_SUSPENDED, nullptr, nullptr, &startup, &started);
    const DWORD error = ::GetLastError();
    setVariable(windows::CHILD_ROLE_VARIABLE, "");
    setVariable(windows::INHERITED_PIPES_VARIABLE, "");
    if (!created) {
        ::SetLastError(error);
        throwSystemError("start " + name);
    }
    if (!::AssignProcessToJobObject(jobThatEndsWithThisProcess(), started.hProcess)) {
        ::TerminateProcess(started.hProcess, 1);
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
        throwSystemError("tie " + name + " to its parent");
    }
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    return StartedChild(reinterpret_cast<std::intptr_t>(started.hProcess));
}

}  // namespace gdo::platform
