// The launcher-role child on Windows: the same program started again, ended with its parent.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

struct Started {
    HANDLE process;
    DWORD childId;
};

// Starts the probe and reads the id of the child it started.
Started startProbe() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    EXPECT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    std::string command = GDO_CHILD_PROBE;
    EXPECT_TRUE(::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 nullptr, &startup, &started));
    ::CloseHandle(writeEnd);
    ::CloseHandle(started.hThread);
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (::ReadFile(readEnd, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
    ::CloseHandle(readEnd);
    return {started.hProcess, static_cast<DWORD>(std::stoul(line))};
}

TEST(ChildProcess, EndsWhenItsParentIsKilled) {
    const Started probe = startProbe();
    ASSERT_NE(probe.childId, ::GetProcessId(probe.process));
    HANDLE child = ::OpenProcess(SYNCHRONIZE, FALSE, probe.childId);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(::WaitForSingleObject(child, 200), static_cast<DWORD>(WAIT_TIMEOUT));  // it runs

    ::TerminateProcess(probe.process, 9);
    EXPECT_EQ(::WaitForSingleObject(child, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    ::CloseHandle(child);
    ::CloseHandle(probe.process);
}

}  // namespace
