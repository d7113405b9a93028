#include <windows.h>

#include "platform/thread_name.hpp"

namespace gdo::platform {

// SetThreadDescription is looked up where it runs: systems before Windows 10 lack it, and so do
// older import libraries.
void nameThisThread(const std::string& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto setDescription = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (setDescription == nullptr) return;
    const std::string kept = name.substr(0, 15);
    const std::wstring wide(kept.begin(), kept.end());  // thread names are ASCII
    setDescription(::GetCurrentThread(), wide.c_str());
}

}  // namespace gdo::platform
