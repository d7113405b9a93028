#include <windows.h>

#include <vector>

#include "platform/game_process.hpp"

namespace gdo::platform {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw GameStartError(what + " (error " + std::to_string(::GetLastError()) + ")");
}

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) fail("cannot convert text to UTF-16");
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                          size);
    return text;
}

}  // namespace

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    // The environment holds C strings: a NUL would silently cut the value the game gets.
    if (value.find('\0') != std::string::npos) {
        throw GameStartError("cannot set " + name + ": the value holds a NUL character");
    }
    if (!::SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str())) {
        fail("cannot set " + name);
    }
}

struct GameProcess::Handle {
    HANDLE process = nullptr;
    std::optional<int> exitStatus;

    ~Handle() {
        if (process != nullptr) ::CloseHandle(process);
    }
};

GameProcess::GameProcess(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
GameProcess::GameProcess(GameProcess&&) noexcept = default;
GameProcess::~GameProcess() = default;

GameProcess GameProcess::start() {
    // The bare command name, so that the system's search for a command finds the engine.
    std::wstring commandLine = L"GDOEngine";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &started)) {
        fail("cannot start GDOEngine");
    }
    ::CloseHandle(started.hThread);
    auto handle = std::make_unique<Handle>();
    handle->process = started.hProcess;
    return GameProcess(std::move(handle));
}

std::optional<int> GameProcess::poll() {
    if (handle_->exitStatus) return handle_->exitStatus;
    const DWORD waited = ::WaitForSingleObject(handle_->process, 0);
    if (waited == WAIT_TIMEOUT) return std::nullopt;
    DWORD code = 0;
    if (waited != WAIT_OBJECT_0 || !::GetExitCodeProcess(handle_->process, &code)) {
        fail("cannot watch GDOEngine");
    }
    handle_->exitStatus = static_cast<int>(code);
    return handle_->exitStatus;
}

}  // namespace gdo::platform
